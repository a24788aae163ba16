#!/usr/bin/env python3
"""Checks that a built program carries the hardening of the release build:
position-independent (PIE), full RELRO (read-only relocations, bound at
start), stack protector and fortified libc calls. Reads the ELF file with
readelf; prints each property and exits 1 when one is missing.
Usage: check_hardening.py PROGRAM"""

import re
import subprocess
import sys


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], capture_output=True, text=True, check=True).stdout


def properties(path):
    header = readelf("-h", path)
    dynamic = readelf("-d", path)
    segments = readelf("-l", path)
    symbols = readelf("--dyn-syms", path)
    imported = set(re.findall(r"\bUND\s+([A-Za-z_][\w]*)", symbols))
    flags = " ".join(line for line in dynamic.splitlines() if "(FLAGS" in line)
    return {
        "PIE": re.search(r"Type:\s+DYN", header) is not None and "PIE" in flags,
        "full RELRO": "GNU_RELRO" in segments and ("BIND_NOW" in dynamic or re.search(r"\bNOW\b", flags) is not None),
        "stack protector": "__stack_chk_fail" in imported,
        "fortified libc calls": any(name.startswith("__") and name.endswith("_chk") and name != "__stack_chk_fail"
                                    for name in imported),
    }


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = properties(sys.argv[1])
    for name, present in found.items():
        print(f"{'ok     ' if present else 'MISSING'} {name}")
    return 0 if all(found.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
