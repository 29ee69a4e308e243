#!/usr/bin/env python3
"""Makes the Debian package of the build with cpack, lists it, unpacks it into
a temporary root and runs the unpacked plan tool on the unpacked example text;
then asks lintian about it.

Usage: check_package.py CPACK BUILD_DIR SOURCE_DIR VERSION LIBDIR LIBRARY
LIBRARY is the file name of the routines' library, static or shared.
Exits 77 (reported as skipped), saying why, when a tool it needs is not
installed: dpkg-deb, dpkg or dpkg-shlibdeps (Debian: dpkg-dev) before
anything is made, lintian after everything else passed.
"""

import gzip
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from checked_run import run  # noqa: E402 (found through the path above)
from report_words import squeezed  # noqa: E402

PROGRAMS = ("quillobrantix", "quillobrantix-plan")
DEBIAN_COPYRIGHT_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def wanted_files(version, libdir, library):
    """The files the package must hold, as dpkg-deb -c names them."""
    doc = "usr/share/doc/quillobrantix/"
    files = ["usr/bin/" + p for p in PROGRAMS]
    files += ["usr/share/man/man1/%s.1.gz" % p for p in PROGRAMS]
    files += ["usr/%s/%s" % (libdir, library), "usr/%s/pkgconfig/quillobrantix.pc" % libdir]
    files += ["usr/%s/cmake/Quillobrantix/Quillobrantix%s.cmake" % (libdir, name)
              for name in ("Config", "ConfigVersion", "Targets")]
    files += ["usr/include/quillobrantix/%s.h" % h for h in ("common", "numeric", "mixers",
                                                             "version")]
    files += [doc + "copyright", doc + "changelog.gz", doc + "CHANGELOG.md.gz",
              doc + "examples/sample.txt",
              "usr/share/bash-completion/completions/quillobrantix-plan"]
    return {"./" + f for f in files}


def check_listing(deb, version, libdir, library):
    """dpkg-deb -c: what is in the package, and who owns it."""
    entries = {}
    for line in run("dpkg-deb", "-c", deb).stdout.splitlines():
        perms, owner, _size, _date, _time, path = line.split(None, 5)
        entries[path.split(" -> ")[0]] = (perms, owner)
    missing = sorted(wanted_files(version, libdir, library) - entries.keys())
    # The install's list of its files would name cpack's staging directory;
    # dpkg keeps the package's.
    if "./usr/share/quillobrantix/install_manifest.txt" in entries:
        sys.exit("the package holds the install's list of its files")
    if missing:
        sys.exit("the package lacks %s; it holds:\n%s" % (missing, "\n".join(sorted(entries))))
    for path, (perms, owner) in entries.items():
        if owner != "root/root" or not path.startswith("./usr/"):
            sys.exit("%s %s: every file belongs under /usr, to root" % (owner, path))
        if path.startswith("./usr/share/man/") and perms[0] == "-" and not path.endswith(".gz"):
            sys.exit("manual page not compressed: " + path)


def check_fields(deb, version, root):
    """The control fields; Depends names the package of each library the
    unpacked programs need, as dpkg -S finds it on this machine."""
    fields = dict(line.split(": ", 1) for line in
                  run("dpkg-deb", "-f", deb, "Package", "Version", "Architecture",
                      "Depends").stdout.splitlines())
    arch = run("dpkg", "--print-architecture").stdout.strip()
    want = {"Package": "quillobrantix", "Version": version, "Architecture": arch}
    for name, value in want.items():
        if fields.get(name) != value:
            sys.exit("%s: %r, not %r" % (name, fields.get(name), value))
    depends = {re.split(r"[ (:]", d.strip())[0] for d in fields.get("Depends", "").split(",")}
    for program in PROGRAMS:
        binary = root / "usr" / "bin" / program
        shown = run("readelf", "-d", binary).stdout
        # Where the dynamic loader finds each library the program needs.
        found = dict(re.findall(r"^\s*(\S+) => (\S+)", run("ldd", binary).stdout, re.M))
        for needed in re.findall(r"\(NEEDED\)\s+.*\[(.*)\]", shown):
            # dpkg knows a file by the path its package installed, which may
            # be the one behind a link (/lib -> usr/lib).
            paths = [found[needed], str(pathlib.Path(found[needed]).resolve())]
            owners = [subprocess.run(["dpkg", "-S", p], capture_output=True, text=True)
                      for p in paths]
            owner = next((o.stdout for o in owners if o.returncode == 0), None)
            if owner is None:
                sys.exit("%s needs %s (%s), which no package installed" % (program, needed, paths))
            package = owner.split(":")[0]
            if package not in depends:
                sys.exit("%s needs %s, from %s, which Depends (%s) does not name"
                         % (program, needed, package, fields.get("Depends")))


def check_unpacked(root, build, source, version):
    """The unpacked programs, pages and documents."""
    plan = root / "usr" / "bin" / "quillobrantix-plan"
    shown = run(plan, "--version", timeout=30).stdout
    if version not in shown.splitlines()[0]:
        sys.exit("the unpacked plan tool says it is %r, not %s" % (shown, version))
    example = root / "usr" / "share" / "doc" / "quillobrantix" / "examples" / "sample.txt"
    shown = run(plan, "--rate=1.3e9", example, timeout=30).stdout
    line = (source / "tests" / "fixtures" / "message_line.txt").read_text().rstrip("\n")
    # The plan quotes the line, with a backslash before each " and \ in it.
    quoted = '"%s" and a newline' % line.replace("\\", "\\\\").replace('"', '\\"')
    size = (source / "examples" / "sample.txt").stat().st_size
    for wanted in (quoted, "%d bytes read from \"%s\"" % (size, example)):
        if wanted not in squeezed(shown):
            sys.exit("the unpacked plan of the unpacked example lacks %r:\n%s" % (wanted, shown))

    for name in PROGRAMS:
        packed = (root / "usr" / "share" / "man" / "man1" / (name + ".1.gz")).read_bytes()
        # gzip -n: no file name (flag 0x08) and no time stamp (bytes 4-7).
        if packed[3] & 0x08 or packed[4:8] != b"\0\0\0\0":
            sys.exit("%s.1.gz carries a name or a time stamp" % name)
        if gzip.decompress(packed) != (build / "docs" / "man" / (name + ".1")).read_bytes():
            sys.exit("%s.1.gz is not the page the build made" % name)

    doc = root / "usr" / "share" / "doc" / "quillobrantix"
    copyright = (doc / "copyright").read_text()
    if not copyright.startswith("Format: %s\n" % DEBIAN_COPYRIGHT_FORMAT) or \
            "\nLicense: Expat\n" not in copyright:
        sys.exit("copyright is not a machine-readable Debian copyright file:\n" + copyright)
    licence = (source / "LICENSE").read_text().split("\n\n", 2)[2]
    for text in filter(None, licence.splitlines()):
        if ("\n " + text + "\n") not in copyright:
            sys.exit("copyright lacks the licence's line %r" % text)
    if gzip.decompress((doc / "CHANGELOG.md.gz").read_bytes()) != \
            (source / "CHANGELOG.md").read_bytes():
        sys.exit("CHANGELOG.md.gz is not CHANGELOG.md")
    changelog = gzip.decompress((doc / "changelog.gz").read_bytes()).decode()
    if not changelog.startswith("quillobrantix (%s) " % version):
        sys.exit("changelog.gz does not begin with this version:\n" + changelog)


def main():
    cpack, build, source, version, libdir, library = sys.argv[1:7]
    build, source = pathlib.Path(build), pathlib.Path(source)
    absent = [t for t in ("dpkg-deb", "dpkg", "dpkg-shlibdeps", "readelf", "ldd")
              if shutil.which(t) is None]
    if absent:
        print("not installed: %s (Debian: dpkg-dev, binutils): no package made" % ", ".join(absent))
        return 77
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        run(cpack, "-G", "DEB", "--config", build / "CPackConfig.cmake", "-B", scratch / "out")
        arch = run("dpkg", "--print-architecture").stdout.strip()
        deb = scratch / "out" / ("quillobrantix_%s_%s.deb" % (version, arch))
        if not deb.is_file():
            sys.exit("cpack made %s, not %s" % (sorted(p.name for p in (scratch / "out").iterdir()),
                                               deb.name))
        check_listing(deb, version, libdir, library)
        root = scratch / "root"
        run("dpkg", "-x", deb, root)
        check_fields(deb, version, root)
        check_unpacked(root, build, source, version)

        if shutil.which("lintian") is None:
            print("lintian is not installed (Debian: lintian): the package is not checked by it")
            return 77
        shown = subprocess.run(["lintian", "--tag-display-limit", "0", str(deb)],
                               capture_output=True, text=True)
        print(shown.stdout + shown.stderr, end="")
        errors = [l for l in shown.stdout.splitlines() if l.startswith("E:")]
        if errors or shown.returncode not in (0, 1):
            sys.exit("lintian finds errors (status %d):\n%s" % (shown.returncode, "\n".join(errors)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
