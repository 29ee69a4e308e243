#!/usr/bin/env python3
"""Installs the build into a temporary prefix, runs the installed plan tool on
the installed example text, sources its installed bash completion and renders
both installed manual pages; then makes the package, as the README's reader
does next, and uninstalls with the README's command, which must remove every
file of that install, and nothing else, whatever the package did to the
build's own list of installed files.

Usage: check_install.py CMAKE BUILD_DIR EXAMPLE_TEXT VERSION CPACK README
Exits 77 (reported as skipped), saying what was not checked, when everything
else passed but groff, which renders the pages, or man, which must find
them, is not installed.
"""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from report_words import squeezed  # noqa: E402 (found through the path above)

PAGES = ("quillobrantix", "quillobrantix-plan")
EXAMPLE = "share/doc/quillobrantix/examples/sample.txt"
COMPLETION = "share/bash-completion/completions/quillobrantix-plan"
MANIFEST = "share/quillobrantix/install_manifest.txt"


def files_under(root):
    """Every file and symbolic link under root, as absolute paths."""
    return {str(pathlib.Path(top) / name) for top, _, names in os.walk(root) for name in names}


def check_manifest(root):
    """Returns: what is wrong with the install's own list of its files, or None."""
    listed = (root / MANIFEST).read_text().splitlines()
    if sorted(listed) != sorted(files_under(root)):
        return "%s lists %s; the install wrote %s" % (MANIFEST, sorted(listed),
                                                     sorted(files_under(root)))
    return None


def check_uninstall(root, cpack, build, readme):
    """The README's uninstall after the package was made: returns what is
    wrong, or None."""
    commands = re.findall(r"^(xargs .* < DIR/%s)$" % re.escape(MANIFEST),
                          pathlib.Path(readme).read_text(), re.M)
    if len(commands) != 1:
        return "the README shows no single uninstall from DIR/%s" % MANIFEST
    # The package target: cpack installs into its staging directory, which
    # rewrites the build's install_manifest.txt.
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([cpack, "-G", "TGZ", "--config", pathlib.Path(build) / "CPackConfig.cmake",
                        "-B", out], check=True, stdout=subprocess.DEVNULL)
    command = commands[0].replace("DIR", shlex.quote(str(root)))
    removed = subprocess.run(["bash", "-c", command], capture_output=True, text=True, timeout=30)
    if removed.returncode != 0:
        return "%s failed (status %d):\n%s" % (command, removed.returncode, removed.stderr)
    left = sorted(files_under(root))
    if left:
        return "%s left %s" % (command, left)
    return None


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
    cmake, build, example, version, cpack, readme = sys.argv[1:7]
    # A space in the prefix, so that a command that splits the list of
    # installed files at blanks fails here.
    with tempfile.TemporaryDirectory(prefix="quill install ") as prefix:
        subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        root = pathlib.Path(prefix)
        wanted = ["bin/quillobrantix", "bin/quillobrantix-plan"]
        wanted += ["share/man/man1/%s.1" % name for name in PAGES]
        wanted.append(EXAMPLE)
        wanted.append(COMPLETION)
        wanted.append(MANIFEST)
        for rel in wanted:
            if not (root / rel).is_file():
                sys.exit("not installed: " + rel)
        wrong = check_manifest(root)
        if wrong:
            sys.exit(wrong)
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
        groff, man = shutil.which("groff"), shutil.which("man")
        if groff is not None:
            problems = [p for p in (check_page(root, name, version, man) for name in PAGES) if p]
            if problems:
                sys.exit("\n".join(problems))
        wrong = check_uninstall(root, cpack, build, readme)
        if wrong:
            sys.exit(wrong)
        if groff is None:
            print("groff is not installed (Debian: groff-base): the pages are not rendered")
            return 77
        if man is None:
            print("man is not installed (Debian: man-db): the rest passed, but whether "
                  "`man -w` finds the installed pages is not checked")
            return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
