#!/usr/bin/env python3
"""Checks manual pages with groff's warnings all on: any warning fails.

Usage: check_man_page.py PAGE...
Exits 77 (reported as skipped) when groff is not installed.
"""

import shutil
import subprocess
import sys


def main():
    if shutil.which("groff") is None:
        print("groff is not installed (Debian: groff-base)")
        return 77
    failed = False
    for page in sys.argv[1:]:
        got = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True)
        if got.returncode != 0 or got.stderr:
            print(page + ":\n" + got.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
