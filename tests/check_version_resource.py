#!/usr/bin/env python3
"""Reads the VERSIONINFO resource of a PE file and checks it against the expected version and
names: check_version_resource.py VERSION FILE ORIGINAL_FILENAME [FILE ORIGINAL_FILENAME...]."""
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


def rsrc_section(image):
    """(file offset, virtual address, size) of the .rsrc section."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    table = pe + 24 + optional_size
    for i in range(sections):
        name, vsize, vaddr, raw_size, raw_offset = struct.unpack_from("<8sIIII", image, table + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            return raw_offset, vaddr, min(vsize, raw_size)
    raise ValueError("no .rsrc section")


def version_block(image):
    """The bytes of the first RT_VERSION resource (first name, first language)."""
    base, vaddr, _ = rsrc_section(image)

    def entries(directory):
        named, ids = struct.unpack_from("<12xHH", image, base + directory)
        for i in range(named + ids):
            ident, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
            yield ident, target

    def first_child(directory):
        for _, target in entries(directory):
            return target & 0x7FFFFFFF
        raise ValueError("empty resource directory")

    for ident, target in entries(0):
        if ident == RT_VERSION:
            data = first_child(first_child(target & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", image, base + data)
            start = base + rva - vaddr
            return image[start:start + size]
    raise ValueError("no version resource")


def parse_node(block, offset):
    """One VS_VERSIONINFO-style node: (key, value bytes, is_text, children, end offset)."""
    length, value_length, is_text = struct.unpack_from("<HHH", block, offset)
    end = offset + length
    key_end = offset + 6
    while block[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = block[offset + 6:key_end].decode("utf-16-le")
    value_start = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if is_text else value_length
    value = block[value_start:value_start + value_size]
    children = []
    child = (value_start + value_size + 3) & ~3
    while child < end:
        node = parse_node(block, child)
        children.append(node)
        child = (node[4] + 3) & ~3
    return key, value, is_text, children, end


def check(path, version, original_name):
    problems = []
    with open(path, "rb") as file:
        image = file.read()
    key, fixed, _, children, _ = parse_node(version_block(image), 0)
    if key != "VS_VERSION_INFO":
        return [f"root key {key!r}"]
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    parts = [int(p) for p in version.split(".")] + [0]
    packed = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
    if signature != FIXED_SIGNATURE:
        problems.append("no VS_FIXEDFILEINFO")
    if (file_ms, file_ls) != packed:
        problems.append(f"binary FileVersion {file_ms:#x},{file_ls:#x}")
    if (product_ms, product_ls) != packed:
        problems.append(f"binary ProductVersion {product_ms:#x},{product_ls:#x}")
    strings = {}
    for child in children:
        if child[0] == "StringFileInfo":
            for table in child[3]:
                for name, value, _, _, _ in table[3]:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    expected = {
        "FileVersion": version,
        "ProductVersion": version,
        "ProductName": "Tarnvik SVG Thumbnails",
        "OriginalFilename": original_name,
    }
    for name, text in expected.items():
        if strings.get(name) != text:
            problems.append(f"{name} is {strings.get(name)!r}, expected {text!r}")
    if not strings.get("FileDescription"):
        problems.append("no FileDescription")
    return problems


def main(argv):
    if len(argv) < 4 or len(argv) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    version, pairs = argv[1], argv[2:]
    failed = False
    for path, original_name in zip(pairs[0::2], pairs[1::2]):
        try:
            problems = check(path, version, original_name)
        except (ValueError, struct.error, IndexError, UnicodeDecodeError) as error:
            problems = [str(error)]
        for problem in problems:
            print(f"FAIL: {path}: {problem}")
        if not problems:
            print(f"{path}: version {version}, {original_name}")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
