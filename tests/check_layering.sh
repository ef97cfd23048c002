#!/usr/bin/env bash
# Holds the one-way layering of src/: a file may include headers of its own
# folder and of folders below it, never of a folder above it or beside it.
#   common -> diagnostics -> com -> config | svg -> dom -> styles -> rewrites
#     -> document -> render -> provider -> preview -> server
# A folder's subfolders (the wings of rewrites) count as the folder.
#
#   check_layering.sh SRC_DIR [BUILD_DIR NM]
#
# With a build directory it also reads the symbols that each folder's objects
# define, and fails when a lower folder (or a sibling) names a function or
# class that only a higher folder defines: a declaration that points up, which
# no include shows.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
build="${2:-}"
nm="${3:-nm}"

declare -A rank=([common]=0 [diagnostics]=1 [com]=2 [config]=3 [svg]=3 [dom]=4
                 [styles]=5 [rewrites]=6 [document]=7 [render]=8 [provider]=9
                 [preview]=10 [server]=11)
failures=0
# May a file in folder $1 depend on folder $2?
may_depend() {
    [[ "$1" == "$2" ]] || (( rank[$2] < rank[$1] ))
}

while IFS= read -r file; do
    folder=${file#"$src"/}
    folder=${folder%%/*}
    if [[ -z "${rank[$folder]+set}" ]]; then
        echo "unlisted folder: $file"; failures=$((failures + 1)); continue
    fi
    while IFS= read -r target; do
        to=${target%%/*}
        [[ "$to" == "$folder" ]] && continue
        if [[ -z "${rank[$to]+set}" ]] || ! may_depend "$folder" "$to"; then
            echo "$file includes \"$target\": $folder may not depend on $to"
            failures=$((failures + 1))
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\/[^"]*\)".*/\1/p' "$file")
done < <(find "$src" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [[ -n "$build" ]]; then
    # folder name -> the names (a free function, or a class whose members it
    # defines) of namespace tarnvik that its objects define.
    declare -A defines=()
    objects=0
    for folder in "${!rank[@]}"; do
        list=""
        for dir in "$build"/CMakeFiles/tarnvik_*.dir/src/"$folder"; do
            [[ -d "$dir" ]] || continue
            while IFS= read -r object; do
                objects=$((objects + 1))
                # Template instances are defined wherever they are used: skipped,
                # and so is the return type that nm shows before an instance's name.
                list+=$("$nm" -C --defined-only "$object" |
                        sed -n 's/^[0-9a-f]* [TtDdBbRr] tarnvik::\([A-Za-z_][A-Za-z0-9_]*\)\([^< A-Za-z0-9_].*\|\)$/\1/p')
                list+=$'\n'
            done < <(find "$dir" -type f \( -name '*.obj' -o -name '*.o' \) | sort)
        done
        defines[$folder]=$(sort -u <<<"$list")
    done
    if (( objects == 0 )); then
        echo "no objects under $build: build before checking"; exit 1
    fi
    for lower in "${!rank[@]}"; do
        # What the folder may use: its own names and those of the folders below.
        allowed=""
        allowed_dirs=()
        for other in "${!rank[@]}"; do
            may_depend "$lower" "$other" || continue
            allowed+="${defines[$other]}"$'\n'
            [[ -d "$src/$other" ]] && allowed_dirs+=("$src/$other")
        done
        for higher in "${!rank[@]}"; do
            may_depend "$lower" "$higher" && continue
            [[ -d "$src/$lower" ]] || continue
            # The higher folder's names that the lower one may not use, matched
            # all at once: one search of the folder per pair, not one per name.
            candidates=$(comm -23 <(sed '/^$/d' <<<"${defines[$higher]}" | sort -u) \
                                  <(sed '/^$/d' <<<"$allowed" | sort -u))
            [[ -z "$candidates" ]] && continue
            names=$(paste -sd'|' <<<"$candidates")
            while IFS= read -r hit; do
                text=${hit#*:*:}
                [[ "$text" =~ ^[[:space:]]*// ]] && continue
                while IFS= read -r name; do
                    grep -qwE "($name[[:space:]]*\(|(class|struct)[[:space:]]+$name)" <<<"$text" || continue
                    # An inline function of a header below may be emitted higher up.
                    grep -rqE --include='*.h' "\\b$name[[:space:]]*\\([^;]*\\{" "${allowed_dirs[@]}" && continue
                    echo "$hit: $lower names $name, which only $higher defines"
                    failures=$((failures + 1))
                done < <(grep -owE "$names" <<<"$text" | sort -u)
            done < <(grep -rnwE --include='*.h' --include='*.cpp' \
                         "(($names)[[:space:]]*\(|(class|struct)[[:space:]]+($names))" "$src/$lower" || true)
        done
    done
fi

if (( failures > 0 )); then
    echo "$failures dependency(ies) against the layering"
    exit 1
fi
echo "layering holds"
