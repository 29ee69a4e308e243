#!/usr/bin/env python3
"""Installs the build into a temporary prefix, runs the installed plan tool on
the installed example text, sources its installed bash completion and renders
both installed manual pages; then makes the package, as the README's reader
does next, and uninstalls with the README's command, which must remove every
file of that install, and nothing else, whatever the package did to the
build's own list of installed files. Then each install component alone, with
the README's commands, into a prefix of its own, and the two one after the
other into one prefix: each such install must hold exactly the files of its
components, list them, and be removed whole by the README's uninstall; the
plan tool of the component Runtime alone works on its example text.

Usage: check_install.py CMAKE BUILD_DIR EXAMPLE_TEXT VERSION CPACK README LIBDIR LIBRARY CONFIG
LIBRARY is the file name of the routines' library (static, or the shared
library's link), CONFIG the build type the exported targets are named by.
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
DOC = "share/doc/quillobrantix/"


def component_files(libdir, library, config):
    """What each install component holds, as the README lists it, the
    install's list of its files aside."""
    runtime = {"bin/quillobrantix", "bin/quillobrantix-plan", EXAMPLE, COMPLETION,
               DOC + "LICENSE", DOC + "CHANGELOG.md"}
    runtime |= {"share/man/man1/%s.1" % name for name in PAGES}
    development = {"include/quillobrantix/%s.h" % h
                   for h in ("common", "numeric", "mixers", "version")}
    development |= {"%s/cmake/Quillobrantix/Quillobrantix%s.cmake" % (libdir, name)
                    for name in ("Config", "ConfigVersion", "Targets",
                                 "Targets-" + (config.lower() or "noconfig"))}
    development |= {"%s/%s" % (libdir, library), "%s/pkgconfig/quillobrantix.pc" % libdir,
                    DOC + "LICENSE"}
    return {"Runtime": runtime, "Development": development}


def files_under(root):
    """Every file and symbolic link under root, as absolute paths."""
    return {str(pathlib.Path(top) / name) for top, _, names in os.walk(root) for name in names}


def relative_files(root):
    return {str(pathlib.Path(f).relative_to(root)) for f in files_under(root)}


def readme_commands(readme, pattern, what):
    commands = re.findall(pattern, pathlib.Path(readme).read_text(), re.M)
    if not commands:
        sys.exit("the README shows no %s" % what)
    return commands


def uninstall(root, readme):
    """The README's uninstall of the install at root: returns what is wrong,
    or None."""
    commands = readme_commands(readme, r"^(xargs .* < DIR/%s)$" % re.escape(MANIFEST),
                               "uninstall from DIR/%s" % MANIFEST)
    if len(commands) != 1:
        return "the README shows %d uninstalls from DIR/%s" % (len(commands), MANIFEST)
    command = commands[0].replace("DIR", shlex.quote(str(root)))
    removed = subprocess.run(["bash", "-c", command], capture_output=True, text=True, timeout=30)
    if removed.returncode != 0:
        return "%s failed (status %d):\n%s" % (command, removed.returncode, removed.stderr)
    left = sorted(files_under(root))
    if left:
        return "%s left %s" % (command, left)
    return None


def check_plan(root):
    """The installed plan tool on the installed example text: returns what
    is wrong, or None."""
    plan = subprocess.run([root / "bin" / "quillobrantix-plan", "--rate", "1.3e9",
                           root / EXAMPLE], capture_output=True, text=True, timeout=30)
    line = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "message_line.txt"
    # The plan quotes the line, with a backslash before each " and \ in it.
    shown = line.read_text().rstrip("\n").replace("\\", "\\\\").replace('"', '\\"')
    if plan.returncode != 0 or '"%s" and a newline' % shown not in squeezed(plan.stdout):
        return "the installed plan tool failed:\n" + plan.stdout + plan.stderr
    return None


def check_components(cmake, build, readme, wanted, scratch):
    """The README's install of each component alone, and of one after the
    other into the same prefix: returns what is wrong, or None."""
    commands = readme_commands(
        readme, r"^(cmake --install build/release --component (\w+) --prefix DIR)$",
        "cmake --install of a component")
    components = [name for _, name in commands]
    if sorted(components) != sorted(wanted):
        return "the README installs the components %s, not %s" % (components, sorted(wanted))
    together = pathlib.Path(scratch) / "components"
    for command, name in commands:
        alone = pathlib.Path(scratch) / name
        for root in (alone, together):
            line = command.replace("cmake", shlex.quote(cmake), 1).replace(
                "build/release", shlex.quote(str(build)), 1).replace("DIR", shlex.quote(str(root)))
            done = subprocess.run(["bash", "-c", line], capture_output=True, text=True,
                                  timeout=120)
            if done.returncode != 0:
                return "%s failed (status %d):\n%s" % (line, done.returncode, done.stderr)
        held, own = relative_files(alone), wanted[name] | {MANIFEST}
        if held != own:
            return "the component %s alone installed %s besides its files and lacks %s" % (
                name, sorted(held - own), sorted(own - held))
        wrong = check_manifest(alone)
        if wrong:
            return "the component %s alone: %s" % (name, wrong)
        if name == "Runtime":
            wrong = check_plan(alone)
            if wrong:
                return "the component Runtime alone: " + wrong
        wrong = uninstall(alone, readme)
        if wrong:
            return "the component %s alone: %s" % (name, wrong)
    held = relative_files(together)
    every = set().union(*wanted.values()) | {MANIFEST}
    if held != every:
        return "the components one after the other installed %s, not %s" % (sorted(held),
                                                                          sorted(every))
    wrong = check_manifest(together)
    if wrong:
        return "the components one after the other: " + wrong
    wrong = uninstall(together, readme)
    if wrong:
        return "the components one after the other: " + wrong
    return None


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
    # The package target: cpack installs into its staging directory, which
    # rewrites the build's install_manifest.txt.
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([cpack, "-G", "TGZ", "--config", pathlib.Path(build) / "CPackConfig.cmake",
                        "-B", out], check=True, stdout=subprocess.DEVNULL)
    return uninstall(root, readme)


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
    cmake, build, example, version, cpack, readme, libdir, library, config = sys.argv[1:10]
    components = component_files(libdir, library, config)
    # A space in the prefix, so that a command that splits the list of
    # installed files at blanks fails here.
    with tempfile.TemporaryDirectory(prefix="quill install ") as prefix:
        subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        root = pathlib.Path(prefix)
        wanted = sorted(set().union(*components.values()) | {MANIFEST})
        for rel in wanted:
            if not (root / rel).is_file():
                sys.exit("not installed: " + rel)
        extra = sorted(relative_files(root) - set(wanted))
        if extra:
            sys.exit("installed besides the components' files: %s" % extra)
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
        wrong = check_plan(root)
        if wrong:
            sys.exit(wrong)
        groff, man = shutil.which("groff"), shutil.which("man")
        if groff is not None:
            problems = [p for p in (check_page(root, name, version, man) for name in PAGES) if p]
            if problems:
                sys.exit("\n".join(problems))
        wrong = check_uninstall(root, cpack, build, readme)
        if wrong:
            sys.exit(wrong)
        wrong = check_components(cmake, build, readme, components, prefix)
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
