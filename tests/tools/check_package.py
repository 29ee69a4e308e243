#!/usr/bin/env python3
"""Makes the Debian packages of the build with cpack, one a component as
Debian splits a program and its library: quillobrantix (the programs, their
pages, the completion, the documents) and libquillobrantix-dev (the library,
its headers, its CMake and pkg-config files), and with a shared library
libquillobrantix0.5 (the library itself). Lists each, unpacks each into a
temporary root, runs the unpacked plan tool on the unpacked example text and
builds a program against the unpacked development files with pkg-config;
then asks lintian about each.

Usage: check_package.py CPACK BUILD_DIR SOURCE_DIR VERSION LIBDIR LIBRARY CONFIG
LIBRARY is the file name of the routines' library, static or shared, CONFIG
the build type the exported targets are named by.
Exits 77 (reported as skipped), saying why, when a tool it needs is not
installed: dpkg-deb, dpkg or dpkg-shlibdeps (Debian: dpkg-dev) before
anything is made, lintian or pkg-config after everything else passed.
"""

import gzip
import os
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
HEADERS = ("common", "numeric", "mixers", "version")


def so_name(version):
    """The SONAME of a shared build: the minor version is part of it before 1.0."""
    major, minor = version.split(".")[:2]
    return "libquillobrantix.so.%s" % (major + "." + minor if major == "0" else major)


def library_package(version):
    """Debian names a shared library's package after its SONAME:
    libquillobrantix.so.0.5 is in libquillobrantix0.5."""
    return so_name(version).replace(".so.", "", 1)


def documents(package):
    """What Debian asks of every package in /usr/share/doc/PACKAGE."""
    doc = "usr/share/doc/%s/" % package
    return [doc + "copyright", doc + "changelog.gz", doc + "CHANGELOG.md.gz"]


def wanted_packages(version, libdir, library, config):
    """The packages and the files each must hold, directories aside, as
    dpkg-deb -c names them; and the section each belongs to."""
    runtime = ["usr/bin/" + p for p in PROGRAMS]
    runtime += ["usr/share/man/man1/%s.1.gz" % p for p in PROGRAMS]
    runtime += documents("quillobrantix")
    runtime += ["usr/share/doc/quillobrantix/examples/sample.txt",
                "usr/share/bash-completion/completions/quillobrantix-plan"]
    dev = ["usr/%s/pkgconfig/quillobrantix.pc" % libdir]
    dev += ["usr/%s/cmake/Quillobrantix/Quillobrantix%s.cmake" % (libdir, name)
            for name in ("Config", "ConfigVersion", "Targets",
                         "Targets-" + (config.lower() or "noconfig"))]
    dev += ["usr/include/quillobrantix/%s.h" % h for h in HEADERS]
    dev += documents("libquillobrantix-dev")
    packages = {"quillobrantix": ("utils", runtime), "libquillobrantix-dev": ("libdevel", dev)}
    if library.endswith(".a"):
        dev.append("usr/%s/%s" % (libdir, library))
    else:
        # The -dev package holds the link a link finds; the library's own
        # package the library and the link the loader finds.
        dev.append("usr/%s/libquillobrantix.so" % libdir)
        shared = ["usr/%s/%s" % (libdir, n) for n in (so_name(version), library)]
        packages[library_package(version)] = ("libs", shared + documents(library_package(version)))
    return {name: (section, {"./" + f for f in files})
            for name, (section, files) in packages.items()}


def check_listing(deb, wanted):
    """dpkg-deb -c: what is in the package, and who owns it; returns the
    files, directories aside."""
    entries = {}
    for line in run("dpkg-deb", "-c", deb).stdout.splitlines():
        perms, owner, _size, _date, _time, path = line.split(None, 5)
        entries[path.split(" -> ")[0]] = (perms, owner)
    files = {path for path, (perms, _) in entries.items() if perms[0] != "d"}
    # The install's list of its files would name cpack's staging directory;
    # dpkg keeps the package's.
    if "./usr/share/quillobrantix/install_manifest.txt" in entries:
        sys.exit("%s holds the install's list of its files" % deb.name)
    if files != wanted:
        sys.exit("%s lacks %s and holds besides %s; it holds:\n%s"
                 % (deb.name, sorted(wanted - files), sorted(files - wanted),
                    "\n".join(sorted(entries))))
    for path, (perms, owner) in entries.items():
        if owner != "root/root" or not path.startswith("./usr/"):
            sys.exit("%s %s: every file belongs under /usr, to root" % (owner, path))
        if path.startswith("./usr/share/man/") and perms[0] == "-" and not path.endswith(".gz"):
            sys.exit("manual page not compressed: " + path)
    return files


def control_fields(deb):
    shown = run("dpkg-deb", "-f", deb, "Package", "Version", "Architecture", "Section",
                "Depends").stdout
    return dict(line.split(": ", 1) for line in shown.splitlines())


def depends_on(fields):
    """The packages Depends names, without versions or architectures."""
    return {re.split(r"[ (:]", d.strip())[0]
            for d in fields.get("Depends", "").split(",") if d.strip()}


def check_fields(deb, package, section, version, root):
    """The control fields; Depends names the package of each library the
    unpacked programs and shared libraries need, as dpkg -S finds it on this
    machine."""
    fields = control_fields(deb)
    arch = run("dpkg", "--print-architecture").stdout.strip()
    want = {"Package": package, "Version": version, "Architecture": arch, "Section": section}
    for name, value in want.items():
        if fields.get(name) != value:
            sys.exit("%s: %s: %r, not %r" % (deb.name, name, fields.get(name), value))
    depends = depends_on(fields)
    binaries = [p for p in root.rglob("*") if p.is_file() and not p.is_symlink()
                and p.read_bytes()[:4] == b"\x7fELF"]
    for binary in binaries:
        shown = run("readelf", "-d", binary).stdout
        # Where the dynamic loader finds each library the binary needs.
        found = dict(re.findall(r"^\s*(\S+) => (\S+)", run("ldd", binary).stdout, re.M))
        for needed in re.findall(r"\(NEEDED\)\s+.*\[(.*)\]", shown):
            # dpkg knows a file by the path its package installed, which may
            # be the one behind a link (/lib -> usr/lib).
            paths = [found[needed], str(pathlib.Path(found[needed]).resolve())]
            owners = [subprocess.run(["dpkg", "-S", p], capture_output=True, text=True)
                      for p in paths]
            owner = next((o.stdout for o in owners if o.returncode == 0), None)
            if owner is None:
                sys.exit("%s needs %s (%s), which no package installed" % (binary.name, needed,
                                                                          paths))
            owner = owner.split(":")[0]
            if owner not in depends:
                sys.exit("%s needs %s, from %s, which Depends of %s (%s) does not name"
                         % (binary.name, needed, owner, package, fields.get("Depends")))
    return fields


def check_dependencies(fields, version, library):
    """Between the packages: the programs carry their own routines and need
    none of the others; the -dev package of a static library needs nothing
    at run time (its Depends is empty), that of a shared one the library's
    package of this very version."""
    ours = set(fields)
    needed = depends_on(fields["quillobrantix"]) & ours
    if needed:
        sys.exit("quillobrantix depends on %s, whose files its programs do not use" % needed)
    dev = fields["libquillobrantix-dev"].get("Depends")
    if library.endswith(".a"):
        if dev is not None:
            sys.exit("libquillobrantix-dev of a static library depends on %s" % dev)
        return
    lib = library_package(version)
    if "%s (= %s)" % (lib, version) not in [d.strip() for d in (dev or "").split(",")]:
        sys.exit("libquillobrantix-dev depends on %r, not on %s (= %s)" % (dev, lib, version))
    if depends_on(fields[lib]) & ours:
        sys.exit("%s depends on %s" % (lib, depends_on(fields[lib]) & ours))


def check_programs(root, build, source, version):
    """The unpacked programs and pages."""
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


def check_documents(root, package, source, version):
    """What Debian asks of every package in /usr/share/doc/PACKAGE."""
    doc = root / "usr" / "share" / "doc" / package
    copyright = (doc / "copyright").read_text()
    if not copyright.startswith("Format: %s\n" % DEBIAN_COPYRIGHT_FORMAT) or \
            "\nLicense: Expat\n" not in copyright:
        sys.exit("%s: copyright is not a machine-readable Debian copyright file:\n%s"
                 % (package, copyright))
    licence = (source / "LICENSE").read_text().split("\n\n", 2)[2]
    for text in filter(None, licence.splitlines()):
        if ("\n " + text + "\n") not in copyright:
            sys.exit("%s: copyright lacks the licence's line %r" % (package, text))
    if gzip.decompress((doc / "CHANGELOG.md.gz").read_bytes()) != \
            (source / "CHANGELOG.md").read_bytes():
        sys.exit("%s: CHANGELOG.md.gz is not CHANGELOG.md" % package)
    changelog = gzip.decompress((doc / "changelog.gz").read_bytes()).decode()
    # The source package, whose version the changelog gives, is
    # quillobrantix for every package made of it.
    if not changelog.startswith("quillobrantix (%s) " % version):
        sys.exit("%s: changelog.gz does not begin with this version:\n%s" % (package, changelog))


def check_pkg_config(root, libdir, library):
    """pkg-config of the unpacked .pc, which finds its prefix from its own
    place, names the unpacked headers and library. Returns False when
    pkg-config is not installed."""
    if shutil.which("pkg-config") is None:
        return False
    env = dict(os.environ, PKG_CONFIG_PATH=str(root / "usr" / libdir / "pkgconfig"))
    shown = {}
    for name in ("includedir", "libdir"):
        value = run("pkg-config", "--variable=" + name, "quillobrantix", env=env).stdout.strip()
        shown[name] = pathlib.Path(value).resolve()
    if not (shown["includedir"] / "quillobrantix" / "mixers.h").is_file() or \
            not (shown["libdir"] / library).exists():
        sys.exit("pkg-config of the unpacked libquillobrantix-dev names %s, not its files"
                 % shown)
    return True


def main():
    cpack, build, source, version, libdir, library, config = sys.argv[1:8]
    build, source = pathlib.Path(build), pathlib.Path(source)
    absent = [t for t in ("dpkg-deb", "dpkg", "dpkg-shlibdeps", "readelf", "ldd")
              if shutil.which(t) is None]
    if absent:
        print("not installed: %s (Debian: dpkg-dev, binutils): no package made" % ", ".join(absent))
        return 77
    packages = wanted_packages(version, libdir, library, config)
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        run(cpack, "-G", "DEB", "--config", build / "CPackConfig.cmake", "-B", scratch / "out")
        arch = run("dpkg", "--print-architecture").stdout.strip()
        debs = {name: scratch / "out" / ("%s_%s_%s.deb" % (name, version, arch))
                for name in packages}
        made = sorted(p.name for p in (scratch / "out").glob("*.deb"))
        if made != sorted(deb.name for deb in debs.values()):
            sys.exit("cpack made %s, not %s" % (made, sorted(deb.name for deb in debs.values())))
        fields, owned = {}, {}
        for name, (section, files) in packages.items():
            for path in check_listing(debs[name], files):
                if path in owned:
                    sys.exit("%s is in both %s and %s" % (path, owned[path], name))
                owned[path] = name
            root = scratch / name
            run("dpkg", "-x", debs[name], root)
            fields[name] = check_fields(debs[name], name, section, version, root)
            check_documents(root, name, source, version)
        check_dependencies(fields, version, library)
        check_programs(scratch / "quillobrantix", build, source, version)
        # The -dev package's links lead into the library's package.
        for name in packages:
            run("dpkg", "-x", debs[name], scratch / "all")
        pkg_config = check_pkg_config(scratch / "all", libdir, library)

        if shutil.which("lintian") is None:
            print("lintian is not installed (Debian: lintian): the packages are not checked by it")
            return 77
        for name, deb in debs.items():
            shown = subprocess.run(["lintian", "--tag-display-limit", "0", str(deb)],
                                   capture_output=True, text=True)
            print(shown.stdout + shown.stderr, end="")
            errors = [l for l in shown.stdout.splitlines() if l.startswith("E:")]
            if errors or shown.returncode not in (0, 1):
                sys.exit("lintian finds errors in %s (status %d):\n%s"
                         % (name, shown.returncode, "\n".join(errors)))
        if not pkg_config:
            print("pkg-config is not installed (Debian: pkgconf): the unpacked "
                  "libquillobrantix-dev's quillobrantix.pc is not asked")
            return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
