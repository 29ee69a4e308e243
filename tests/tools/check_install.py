#!/usr/bin/env python3
"""Installs the build into a temporary prefix, runs the installed plan tool on
the installed example text, sources its installed bash completion and renders
both installed manual pages.

Usage: check_install.py CMAKE BUILD_DIR EXAMPLE_TEXT VERSION
Exits 77 (reported as skipped), saying what was not checked, when everything
else passed but groff, which renders the pages, or man, which must find
them, is not installed.
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from report_words import squeezed  # noqa: E402 (found through the path above)

PAGES = ("quillobrantix", "quillobrantix-plan")
EXAMPLE = "share/doc/quillobrantix/examples/sample.txt"
COMPLETION = "share/bash-completion/completions/quillobrantix-plan"


def check_page(root, name, version, man):
    """Returns: what is wrong with the installed page, or None. With man, also
    that `man -w` finds it."""
    page = root / "share" / "man" / "man1" / (name + ".1")
    heading = page.read_text().splitlines()[0]
    if heading.split()[:3] != [".TH", name.upper(), "1"] or version not in heading:
        return "%s: the heading is not the page's own with version %s: %s" % (page, version, heading)
    shown = subprocess.run(["groff", "-man", "-Tutf8", "-ww", str(page)],
                           capture_output=True, text=True)
    if shown.returncode != 0 or shown.stderr:
        return "%s does not render cleanly:\n%s" % (page, shown.stderr)
    # The NAME line as man shows it; a page that lost its source shows none.
    plain = " ".join(shown.stdout.replace("\u2010", "-").replace("\u2212", "-").split())
    if (name + " - ") not in plain:
        return "%s renders without its NAME line" % page
    if man is not None:
        # As `man NAME` finds it once the prefix's pages are on the manual path.
        env = dict(os.environ, MANPATH=str(root / "share" / "man"))
        found = subprocess.run([man, "-w", name], capture_output=True, text=True, env=env)
        if found.returncode != 0 or pathlib.Path(found.stdout.strip()) != page:
            return "man -w %s finds %r, not %s" % (name, found.stdout.strip() or found.stderr, page)
    return None


def main():
    cmake, build, example, version = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        root = pathlib.Path(prefix)
        wanted = ["bin/quillobrantix", "bin/quillobrantix-plan"]
        wanted += ["share/man/man1/%s.1" % name for name in PAGES]
        wanted.append(EXAMPLE)
        wanted.append(COMPLETION)
        for rel in wanted:
            if not (root / rel).is_file():
                sys.exit("not installed: " + rel)
        if (root / EXAMPLE).read_bytes() != pathlib.Path(example).read_bytes():
            sys.exit("the installed %s is not examples/sample.txt" % EXAMPLE)
        # bash-completion loads the file named after the command and expects
        # it to register that command's completion.
        registered = subprocess.run(["bash", "--norc", "--noprofile", "-c",
                                     'source "$1" && complete -p quillobrantix-plan', "check",
                                     root / COMPLETION], capture_output=True, text=True, timeout=30)
        if registered.returncode != 0 or registered.stderr:
            sys.exit("the installed %s registers no completion of quillobrantix-plan:\n%s"
                     % (COMPLETION, registered.stderr))
        # The pages' examples read the installed example text.
        for name in PAGES:
            if EXAMPLE not in (root / "share" / "man" / "man1" / (name + ".1")).read_text():
                sys.exit("the page of %s does not say where the example text is" % name)
        plan = subprocess.run([root / "bin" / "quillobrantix-plan", "--rate", "1.3e9",
                               root / EXAMPLE], capture_output=True, text=True, timeout=30)
        line = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "message_line.txt"
        # The plan quotes the line, with a backslash before each " and \ in it.
        shown = line.read_text().rstrip("\n").replace("\\", "\\\\").replace('"', '\\"')
        if plan.returncode != 0 or '"%s" and a newline' % shown not in squeezed(plan.stdout):
            sys.exit("the installed plan tool failed:\n" + plan.stdout + plan.stderr)
        if shutil.which("groff") is None:
            print("groff is not installed (Debian: groff-base): the pages are not rendered")
            return 77
        man = shutil.which("man")
        problems = [p for p in (check_page(root, name, version, man) for name in PAGES) if p]
        if problems:
            sys.exit("\n".join(problems))
        if man is None:
            print("man is not installed (Debian: man-db): the rest passed, but whether "
                  "`man -w` finds the installed pages is not checked")
            return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
