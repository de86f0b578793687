#!/usr/bin/env python3
"""Fails when a stored property identifier or object kind is defined outside its table.

onestore/vocabulary/property_ids.def names every property id once,
onestore/vocabulary/object_kinds.def every object kind (JCID); a `constexpr std::uint32_t NAME =
0x...;` elsewhere with one of their values restates the format and can drift from it; name the
table's constant instead (store::property::NAME, store::object_kind::NAME).

Usage: check_vocabulary.py ROOT    report file:line and the name, exit 1 if any
       check_vocabulary.py --self-test
"""

import os
import re
import sys
import tempfile

# (file, entry pattern, the namespace its constants live in)
TABLES = [
    (os.path.join("onestore", "vocabulary", "property_ids.def"),
     re.compile(r"^ONESTORE_PROPERTY\((\w+), (0x[0-9A-Fa-f]{8}), (\w+)\)$"), "store::property"),
    (os.path.join("onestore", "vocabulary", "object_kinds.def"),
     re.compile(r"^ONESTORE_OBJECT_KIND\((\w+), (0x[0-9A-Fa-f]{8})\)$"), "store::object_kind"),
]
DEFINITION_RE = re.compile(r"constexpr\s+std::uint32_t\s+(\w+)\s*=\s*(0x[0-9A-Fa-f]+)[uU]?\s*;")
SKIPPED_DIRS = {".git", "__pycache__"}


def read_table(root, table, entry_re, space, ids, problems):
    names = set()
    with open(os.path.join(root, table), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("//"):
                continue
            m = entry_re.match(line)
            if not m:
                problems.append(f"{table}:{number}: not an entry: {line}")
                continue
            name, value = m.group(1), int(m.group(2), 16)
            if value in ids:
                problems.append(f"{table}:{number}: {m.group(2)} is also {ids[value]}")
            if name in names:
                problems.append(f"{table}:{number}: {name} is named twice")
            ids[value] = f"{space}::{name}"
            names.add(name)


def read_tables(root):
    ids, problems = {}, []
    for table, entry_re, space in TABLES:
        read_table(root, table, entry_re, space, ids, problems)
    return ids, problems


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and
                         not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")) and
                         not os.path.exists(os.path.join(folder, d, "CACHEDIR.TAG")))
        for name in sorted(files):
            if name.endswith((".cpp", ".hpp", ".h", ".cc")):
                yield os.path.relpath(os.path.join(folder, name), root)


def check(root):
    ids, problems = read_tables(root)
    for path in sources(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in DEFINITION_RE.finditer(text):
            value = int(m.group(2), 16)
            if value not in ids:
                continue
            line = text.count("\n", 0, m.start()) + 1
            problems.append(f"{path}:{line}: {m.group(1)} = {m.group(2)} is "
                            f"{ids[value]}; use the table's name")
    return problems


def self_test():
    properties = ("ONESTORE_PROPERTY(BOLD, 0x08001C04, BOOL)\n"
                  "ONESTORE_PROPERTY(ITALIC, 0x08001C05, BOOL)\n")
    kinds = "ONESTORE_OBJECT_KIND(PAGE, 0x0006000B)\nONESTORE_OBJECT_KIND(OUTLINE, 0x0006000C)\n"
    # (what, extra property entries, extra kind entries, files, whether the check fails)
    cases = [
        ("a property id copied outside its table fails", "", "",
         {"a/x.cpp": "constexpr std::uint32_t BOLDNESS = 0x08001C04;\n"}, True),
        ("an object kind copied outside its table fails", "", "",
         {"a/x.cpp": "constexpr std::uint32_t PAGE_JCID = 0x0006000B;\n"}, True),
        ("a kind copied inside a function body fails", "", "",
         {"a/x_test.cpp": "void f() {\n    constexpr std::uint32_t NODE = 0x0006000C;\n}\n"},
         True),
        ("an unknown value passes", "", "",
         {"a/x.cpp": "constexpr std::uint32_t MASK = 0xFF000000;\n"
                     "constexpr std::uint32_t ODD_KIND = 0x00060099;\n"}, False),
        ("a lower-case copy with a suffix fails", "", "",
         {"a/x.hpp": "inline constexpr std::uint32_t B = 0x08001c04u;\n"}, True),
        ("the tables' own names pass", "", "",
         {"a/x.cpp": "constexpr std::uint32_t B = store::property::BOLD;\n"
                     "constexpr std::uint32_t P = store::object_kind::PAGE;\n"}, False),
        ("a value named twice in the property table fails",
         "ONESTORE_PROPERTY(BOLD_AGAIN, 0x08001C04, BOOL)\n", "", {}, True),
        ("a name given twice in the kind table fails", "",
         "ONESTORE_OBJECT_KIND(PAGE, 0x0006000D)\n", {}, True),
        ("a kind that is also a property id fails", "",
         "ONESTORE_OBJECT_KIND(BOLD, 0x08001C04)\n", {}, True),
        ("a line of the kind table that is no entry fails", "",
         "ONESTORE_OBJECT_KIND(TABLE 0x00060022)\n", {}, True),
    ]
    failures = 0
    for what, more_properties, more_kinds, files, should_fail in cases:
        with tempfile.TemporaryDirectory() as root:
            for (table, _, _), text in zip(TABLES, (properties + more_properties,
                                                    kinds + more_kinds)):
                os.makedirs(os.path.dirname(os.path.join(root, table)), exist_ok=True)
                with open(os.path.join(root, table), "w", encoding="utf-8") as f:
                    f.write(text)
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            failed = bool(check(root))
            if failed != should_fail:
                print(f"self-test: {what}: {'failed' if failed else 'passed'}")
                failures += 1
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = check(argv[1])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
