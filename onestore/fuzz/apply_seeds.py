#!/usr/bin/env python3
"""Writes seed inputs for onestore_apply_fuzz into a folder: for every page and section operation
kind a few edits of one operation and a few of three, on sections and pages picked at random, so
that the fuzzer starts with every kind reached, and edits aimed at what the page holds. The bytes follow the order in which the target
reads its input (apply_fuzz.cpp); the tail is random and the target reads it as it likes."""

import os
import random
import sys

PAGE_KINDS = 26
SECTION_KINDS = 8
AIMED = 12  # its kind byte lies further in; these are random past the pick


def head(rng):
    out = bytearray(rng.randbytes(4))  # section, page
    out += bytes([2, 3]) + rng.randbytes(4)  # an ordinary author, an ordinary edit time
    out += bytes([1]) + rng.randbytes(8)  # a random source that never fails, its seed
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: apply_seeds.py FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(60)
    n = 0
    # 0x80 makes any page operation of the kind that follows, 0xF8 a section operation, 0x00 an
    # operation aimed at what the page holds.
    for kinds, pick in ((PAGE_KINDS, 0x80), (SECTION_KINDS, 0xF8), (AIMED, 0x00)):
        for kind in range(kinds):
            for ops in (1, 1, 3):
                seed = head(rng) + bytes([ops])
                for _ in range(ops):
                    seed += bytes([pick, kind]) + rng.randbytes(48)
                with open(os.path.join(folder, f"seed-{n:03}"), "wb") as f:
                    f.write(seed)
                n += 1
    print(f"{n} seeds in {folder}")


if __name__ == "__main__":
    main()
