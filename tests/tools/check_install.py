#!/usr/bin/env python3
"""Installs the build into a temporary prefix and runs the installed plan tool.

Usage: check_install.py CMAKE BUILD_DIR EXAMPLE_TEXT
"""

import pathlib
import subprocess
import sys
import tempfile


def main():
    cmake, build, example = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        root = pathlib.Path(prefix)
        for rel in ("bin/quillobrantix", "bin/quillobrantix-plan", "share/man/man1/quillobrantix.1"):
            if not (root / rel).is_file():
                sys.exit("not installed: " + rel)
        plan = subprocess.run([root / "bin" / "quillobrantix-plan", "--rate", "1.3e9", example],
                              capture_output=True, text=True, timeout=30)
        line = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "message_line.txt"
        # The plan quotes the line, with a backslash before each " and \ in it.
        shown = line.read_text().rstrip("\n").replace("\\", "\\\\").replace('"', '\\"')
        if plan.returncode != 0 or '"%s" and a newline' % shown not in plan.stdout:
            sys.exit("the installed plan tool failed:\n" + plan.stdout + plan.stderr)


if __name__ == "__main__":
    main()
