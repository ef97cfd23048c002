#!/usr/bin/env bash
# Holds the one-way layering of src/: a file may include headers of its own
# folder and of folders below it, never of a folder above it or beside it.
#   common -> diagnostics -> com -> config | styles -> render -> provider -> server
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"

declare -A rank=([common]=0 [diagnostics]=1 [com]=2 [config]=3 [styles]=3
                 [render]=4 [provider]=5 [server]=6)
failures=0
while IFS= read -r file; do
    folder=${file#"$src"/}
    folder=${folder%%/*}
    if [[ -z "${rank[$folder]+set}" ]]; then
        echo "unlisted folder: $file"; failures=$((failures + 1)); continue
    fi
    while IFS= read -r target; do
        to=${target%%/*}
        [[ "$to" == "$folder" ]] && continue
        if [[ -z "${rank[$to]+set}" ]] || (( rank[$to] >= rank[$folder] )); then
            echo "$file includes \"$target\": $folder may not depend on $to"
            failures=$((failures + 1))
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\/[^"]*\)".*/\1/p' "$file")
done < <(find "$src" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if (( failures > 0 )); then
    echo "$failures include(s) against the layering"
    exit 1
fi
echo "layering holds"
