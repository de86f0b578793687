#!/usr/bin/env python3
"""Fails when a stored property identifier is defined outside its table.

onestore/store/property_ids.def names every property id once; a `constexpr std::uint32_t NAME =
0x...;` elsewhere with one of its values restates the format and can drift from it; name the
table's constant instead (store::property::NAME).

Usage: check_vocabulary.py ROOT    report file:line and the name, exit 1 if any
       check_vocabulary.py --self-test
"""

import os
import re
import sys
import tempfile

TABLE = os.path.join("onestore", "store", "property_ids.def")
ENTRY_RE = re.compile(r"^ONESTORE_PROPERTY\((\w+), (0x[0-9A-Fa-f]{8}), (\w+)\)$")
DEFINITION_RE = re.compile(r"constexpr\s+std::uint32_t\s+(\w+)\s*=\s*(0x[0-9A-Fa-f]+)[uU]?\s*;")
SKIPPED_DIRS = {".git", "__pycache__"}


def read_table(root):
    ids, names, problems = {}, set(), []
    with open(os.path.join(root, TABLE), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("//"):
                continue
            m = ENTRY_RE.match(line)
            if not m:
                problems.append(f"{TABLE}:{number}: not an entry: {line}")
                continue
            name, value = m.group(1), int(m.group(2), 16)
            if value in ids:
                problems.append(f"{TABLE}:{number}: {m.group(2)} is also {ids[value]}")
            if name in names:
                problems.append(f"{TABLE}:{number}: {name} is named twice")
            ids[value] = name
            names.add(name)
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
    ids, problems = read_table(root)
    for path in sources(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in DEFINITION_RE.finditer(text):
            value = int(m.group(2), 16)
            if value not in ids:
                continue
            line = text.count("\n", 0, m.start()) + 1
            problems.append(f"{path}:{line}: {m.group(1)} = {m.group(2)} is "
                            f"store::property::{ids[value]}; use the table's name")
    return problems


def self_test():
    table = "ONESTORE_PROPERTY(BOLD, 0x08001C04, BOOL)\nONESTORE_PROPERTY(ITALIC, 0x08001C05, BOOL)\n"
    cases = [
        ("a copy outside the table fails",
         {"a/x.cpp": "constexpr std::uint32_t BOLDNESS = 0x08001C04;\n"}, True),
        ("an unknown value passes", {"a/x.cpp": "constexpr std::uint32_t MASK = 0xFF000000;\n"},
         False),
        ("a lower-case copy with a suffix fails",
         {"a/x.hpp": "inline constexpr std::uint32_t B = 0x08001c04u;\n"}, True),
        ("the table's own name passes",
         {"a/x.cpp": "constexpr std::uint32_t B = store::property::BOLD;\n"}, False),
        ("a value named twice in the table fails", {}, True),
    ]
    failures = 0
    for index, (what, files, should_fail) in enumerate(cases):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "onestore", "store"))
            with open(os.path.join(root, TABLE), "w", encoding="utf-8") as f:
                f.write(table + ("ONESTORE_PROPERTY(BOLD_AGAIN, 0x08001C04, BOOL)\n"
                                 if index == len(cases) - 1 else ""))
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
