#!/usr/bin/env python3
"""Builds and runs a project outside the tree that uses the routines, the way
a user would: against an install, or with the tree taken in as a subproject.

Usage: check_consumer.py installed    CMAKE CXX GENERATOR VERSION BUILD_DIR LIBRARY
       check_consumer.py shared       CMAKE CXX GENERATOR VERSION SOURCE_DIR BUILD_TYPE BUILD_DIR
       check_consumer.py subdirectory CMAKE CXX GENERATOR VERSION SOURCE_DIR CTEST
       check_consumer.py fetchcontent CMAKE CXX GENERATOR VERSION SOURCE_DIR CTEST

installed: cmake --install --strip of this build into a temporary prefix,
which must hold the library (LIBRARY: its file name; a static one defines
nothing outside namespace quillobrantix), the public headers and nothing of
the run or of the mixers' own parts;
tests/consumer/by_find_package is built against it, and use_routines.cpp
again with the flags pkg-config gives; then the example program of
docs/routines.md, whose output must be the one the page shows.
shared: the tree configured anew with BUILD_SHARED_LIBS=ON, built and
installed; the library's SONAME and exported symbols (the public routines,
all in namespace quillobrantix), the program's independence of it, and the
same consumers and example, linked to the shared library; the program
linked with pkg-config's flags alone does not start without LD_LIBRARY_PATH,
and linked with the README's command, which adds a run path, it does.
subdirectory, fetchcontent: tests/consumer/by_add_subdirectory (the tree by
its path) or by_fetch_content (a git repository of the tree's files, by a
file:// URL, with BUILD_SHARED_LIBS=ON), each with tests of its own: the
user's build must hold its own test alone, nothing of the tree's tests,
benchmarks, programs or manual pages, and its install nothing of the tree's,
until it sets QUILL_INSTALL.
Exits 77 (reported as skipped) when everything else passed but pkg-config is
not installed.
"""

import json
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from checked_run import run  # noqa: E402 (found through the path above)

HERE = pathlib.Path(__file__).resolve().parent
HEADERS = {"quillobrantix/common.h", "quillobrantix/mixers.h", "quillobrantix/numeric.h",
           "quillobrantix/version.h"}
RUN_ONLY = ("spin_wait", "xor_wait", "sleep_us", "write_banner", "run_program")
# The mixers' own parts (src/mixers/mixers_internal.h), which no installed
# header declares or names.
INTERNAL = ("scale_ratio", "seed_root_block", "draw_search_number", "round_root",
            "find_root_window", "RootWindow", "search_number_of", "ratio_pass_operands")
# The routines declared in numeric.h and mixers.h (docs/routines.md): what a
# shared library exports, and all it exports.
ROUTINES = {"complement_product", "quad_sqrt", "mix_by_ratio", "mix_by_ratio_pass",
            "draw_from_random", "mix_by_roots", "mix_by_roots_bounded"}
# The page whose example program is built against an install and run.
ROUTINES_PAGE = HERE.parents[1] / "docs" / "routines.md"
# The README, whose pkg-config command for a shared install is built here.
README = HERE.parents[1] / "README.md"
PROGRAMS = ("quillobrantix", "quillobrantix-plan")

missing_tools = []


def so_name(version):
    """The SONAME of a shared build: the minor version is part of it before 1.0."""
    major, minor = version.split(".")[:2]
    return "libquillobrantix.so.%s" % (major + "." + minor if major == "0" else major)


def dynamic(binary, tag):
    """Returns: the values of the binary's dynamic entries of one tag (NEEDED, SONAME)."""
    shown = run("readelf", "-d", binary).stdout
    return re.findall(r"\(%s\)\s+.*\[(.*)\]" % tag, shown)


def check_output(shown, version, what):
    """use_routines prints its checks and then the version it was compiled with."""
    if ("version %s" % version) not in shown.splitlines():
        sys.exit("%s: compiled with another version than %s:\n%s" % (what, version, shown))
    print(shown, end="")


def build_and_run(cmake, cxx, generator, version, project, build, *options):
    """Configures, builds and runs the project's use_routines; returns its path."""
    run(cmake, "-S", HERE / project, "-B", build, "-G", generator, "-DCMAKE_BUILD_TYPE=Release",
        "-DCMAKE_CXX_COMPILER=" + cxx, "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON", *options)
    run(cmake, "--build", build, "-j", "6")
    program = build / "use_routines"
    check_output(run(program, timeout=60).stdout, version, project)
    return program


def build_with_pkg_config(cxx, version, prefix, scratch, env=None):
    """Compiles use_routines.cpp with what pkg-config says, runs it; returns its path."""
    if shutil.which("pkg-config") is None:
        missing_tools.append("pkg-config (Debian: pkgconf)")
        return None
    env = dict(os.environ, PKG_CONFIG_PATH=str(prefix / "lib" / "pkgconfig"), **(env or {}))
    shown = run("pkg-config", "--modversion", "quillobrantix", env=env).stdout.strip()
    if shown != version:
        sys.exit("pkg-config --modversion quillobrantix: %s, not %s" % (shown, version))
    flags = run("pkg-config", "--cflags", "--libs", "quillobrantix", env=env).stdout.split()
    program = scratch / "use_routines_pkg_config"
    run(cxx, "-std=c++20", "-Werror", HERE / "use_routines.cpp", *flags, "-o", program)
    check_output(run(program, timeout=60, env=env).stdout, version, "pkg-config")
    return program


def check_run_path(cxx, version, prefix, scratch, user, soname):
    """The README's account of a shared install outside the loader's
    directories: user, linked with pkg-config's flags alone, does not start
    without LD_LIBRARY_PATH; linked with the README's command, which adds a
    run path, it does."""
    alone = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    failed = subprocess.run([user], capture_output=True, text=True, env=alone, timeout=60)
    if failed.returncode == 0 or soname not in failed.stderr:
        sys.exit("without a run path or LD_LIBRARY_PATH, the program linked with pkg-config's "
                 "flags did not fail for want of %s (status %d):\n%s"
                 % (soname, failed.returncode, failed.stderr))
    commands = re.findall(r"^(c\+\+ -std=c\+\+20 app\.cpp \$\(pkg-config .*-Wl,-rpath,.*)$",
                          README.read_text(), re.M)
    if len(commands) != 1:
        sys.exit("the README shows no single pkg-config command with a run path")
    program = scratch / "use_routines_run_path"
    command = commands[0].replace("c++", shlex.quote(cxx), 1).replace(
        "app.cpp", shlex.quote(str(HERE / "use_routines.cpp")), 1)
    run("bash", "-c", command + " -Werror -o " + shlex.quote(str(program)),
        env=dict(alone, PKG_CONFIG_PATH=str(prefix / "lib" / "pkgconfig")))
    check_output(run(program, timeout=60, env=alone).stdout, version, "the README's run path")


def installed_files(prefix):
    return {str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file() or p.is_symlink()}


def check_headers(prefix):
    headers = {str(p.relative_to(prefix / "include"))
               for p in (prefix / "include").rglob("*") if p.is_file()}
    if headers != HEADERS:
        sys.exit("installed headers: %s, not %s" % (sorted(headers), sorted(HEADERS)))
    for header in HEADERS:
        text = (prefix / "include" / header).read_text()
        leaked = [name for name in RUN_ONLY if name in text]
        if leaked:
            sys.exit("the installed %s names %s, which belong to the run" % (header, leaked))
        inside = [name for name in INTERNAL if name in text]
        if inside:
            sys.exit("the installed %s names %s, the mixers' own parts" % (header, inside))


def check_full_install(prefix, library):
    check_headers(prefix)
    wanted = ["bin/quillobrantix", "bin/quillobrantix-plan", "share/doc/quillobrantix/LICENSE",
              "share/doc/quillobrantix/examples/sample.txt", "lib/pkgconfig/quillobrantix.pc",
              "lib/cmake/Quillobrantix/QuillobrantixConfig.cmake", "lib/" + library]
    for rel in wanted:
        if not (prefix / rel).is_file():
            sys.exit("not installed: " + rel)


def page_example(page):
    """Returns: the page's example program (its ```cpp block with a main) and
    the output shown in the fenced block right after it."""
    blocks = re.findall(r"^```(\w*)\n(.*?)^```$", page.read_text(), re.S | re.M)
    for k, (kind, text) in enumerate(blocks):
        if kind == "cpp" and re.search(r"^int main\(", text, re.M):
            if k + 1 == len(blocks):
                sys.exit("%s: its example has no output shown after it" % page)
            return text, blocks[k + 1][1]
    sys.exit("%s holds no ```cpp block with a main" % page)


def build_page_example(cmake, cxx, generator, prefix, scratch, env=None):
    """Builds the example of docs/routines.md against the install at prefix
    with find_package, runs it and compares what it prints with the page."""
    source, shown = page_example(ROUTINES_PAGE)
    (scratch / "example").mkdir()
    path = scratch / "example" / "example.cpp"
    path.write_text(source)
    build = scratch / "example" / "build"
    run(cmake, "-S", HERE / "by_find_package", "-B", build, "-G", generator,
        "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_COMPILER=" + cxx,
        "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON", "-DCMAKE_PREFIX_PATH=" + str(prefix),
        "-DUSE_ROUTINES_SOURCE=" + str(path))
    run(cmake, "--build", build, "-j", "6")
    printed = run(build / "use_routines", timeout=60, env=env).stdout
    if printed != shown:
        sys.exit("the example of %s printed\n%s\nwhere the page shows\n%s"
                 % (ROUTINES_PAGE.name, printed, shown))
    print("the example of %s prints what the page shows" % ROUTINES_PAGE.name)
    return build / "use_routines"


def outside_namespace(binary, *options):
    """Returns: the names the binary defines for others outside namespace
    quillobrantix (a user's own name could clash with them), read from their
    mangled form: a name in the namespace begins _ZN13quillobrantix, or
    _ZNK13quillobrantix for a const member, after the prefix of a special
    name such as a guard variable's."""
    shown = run("nm", "--defined-only", "--extern-only", *options, binary).stdout
    names = [line.split(" ", 2)[2] for line in shown.splitlines() if line.count(" ") >= 2]
    return sorted(name for name in names if not re.match(r"_Z[A-Z]*NK?13quillobrantix", name))


def installed(cmake, cxx, generator, version, build_dir, library):
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        prefix = scratch / "prefix"
        run(cmake, "--install", build_dir, "--prefix", prefix, "--strip")
        check_full_install(prefix, library)
        other = ".so" if library.endswith(".a") else ".a"
        if any(name.startswith("lib/libquillobrantix" + other) for name in installed_files(prefix)):
            sys.exit("the install of %s holds a libquillobrantix%s too" % (library, other))
        if library.endswith(".a"):
            outside = outside_namespace(prefix / "lib" / library)
            if outside:
                sys.exit("%s defines names outside namespace quillobrantix: %s"
                         % (library, outside))
        build_and_run(cmake, cxx, generator, version, "by_find_package", scratch / "build",
                      "-DCMAKE_PREFIX_PATH=" + str(prefix))
        build_page_example(cmake, cxx, generator, prefix, scratch,
                           env=dict(os.environ, LD_LIBRARY_PATH=str(prefix / "lib")))
        build_with_pkg_config(cxx, version, prefix, scratch,
                              env={"LD_LIBRARY_PATH": str(prefix / "lib")})


def exported_routines(library):
    """Returns: the names of the functions and data the shared library defines
    for others, without namespace or parameters; and the full names shown."""
    shown = run("nm", "-D", "--defined-only", "--demangle", library).stdout
    full = [line.split(" ", 2)[2] for line in shown.splitlines() if line.count(" ") >= 2]
    names = {re.sub(r"\(.*", "", name).removeprefix("quillobrantix::") for name in full}
    return names, full


def text_section(binary, scratch):
    out = scratch / (pathlib.Path(binary).name + ".text")
    run("objcopy", "-O", "binary", "--only-section=.text", binary, out)
    return out.read_bytes()


def shared(cmake, cxx, generator, version, source_dir, build_type, build_dir):
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        tree_build, prefix = scratch / "tree", scratch / "prefix"
        run(cmake, "-S", source_dir, "-B", tree_build, "-G", generator,
            "-DCMAKE_BUILD_TYPE=" + build_type, "-DCMAKE_CXX_COMPILER=" + cxx,
            "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON", "-DBUILD_SHARED_LIBS=ON",
            "-DQUILL_BUILD_TESTS=OFF", "-DQUILL_BUILD_BENCH=OFF")
        run(cmake, "--build", tree_build, "-j", "6")
        run(cmake, "--install", tree_build, "--prefix", prefix)

        soname, real = so_name(version), "libquillobrantix.so." + version
        check_full_install(prefix, real)
        lib = prefix / "lib"
        if (lib / "libquillobrantix.a").exists():
            sys.exit("a shared build installed the static library")
        # The link a compile finds, the one a program loads, the file.
        for link, target in (("libquillobrantix.so", soname), (soname, real)):
            if not (lib / link).is_symlink() or os.readlink(lib / link) != target:
                sys.exit("lib/%s is not a link to %s" % (link, target))
        library = lib / soname
        if dynamic(library, "SONAME") != [soname]:
            sys.exit("the library's SONAME is %s, not %s" % (dynamic(library, "SONAME"), soname))
        names, full = exported_routines(library)
        if names != ROUTINES:
            sys.exit("the library exports %s; the routines are %s"
                     % (sorted(full), sorted(ROUTINES)))
        outside = outside_namespace(library, "-D")
        if outside:
            sys.exit("the library exports %s outside namespace quillobrantix" % outside)

        # The program carries its own routines: it needs no libquillobrantix,
        # and its code is that of the static build beside this test.
        for program in PROGRAMS:
            needed = dynamic(prefix / "bin" / program, "NEEDED")
            if any(n.startswith("libquillobrantix") for n in needed):
                sys.exit("%s of a shared build needs %s" % (program, needed))
        if text_section(tree_build / "quillobrantix", scratch) != \
                text_section(pathlib.Path(build_dir) / "quillobrantix", scratch):
            sys.exit("the program of a shared build has other machine code than the static build's")

        user = build_and_run(cmake, cxx, generator, version, "by_find_package", scratch / "build",
                             "-DCMAKE_PREFIX_PATH=" + str(prefix))
        if soname not in dynamic(user, "NEEDED"):
            sys.exit("the user's program does not need %s: %s" % (soname, dynamic(user, "NEEDED")))
        user = build_with_pkg_config(cxx, version, prefix, scratch,
                                     env={"LD_LIBRARY_PATH": str(lib)})
        if user is not None and soname not in dynamic(user, "NEEDED"):
            sys.exit("linked with pkg-config's flags, the program does not need " + soname)
        if user is not None:
            check_run_path(cxx, version, prefix, scratch, user, soname)
        user = build_page_example(cmake, cxx, generator, prefix, scratch,
                                  env=dict(os.environ, LD_LIBRARY_PATH=str(lib)))
        if soname not in dynamic(user, "NEEDED"):
            sys.exit("the page's example does not need %s: %s" % (soname, dynamic(user, "NEEDED")))


def check_subproject(cmake, ctest, build, ours, scratch, library):
    """The user's build of a project that took the tree in at ours (its binary
    directory): its own test alone, nothing built or installed of ours."""
    listed = json.loads(run(ctest, "--test-dir", build, "--show-only=json-v1").stdout)
    names = [t["name"] for t in listed["tests"]]
    if names != ["use_routines"]:
        sys.exit("the user's build has the tests %s, not its own alone" % names)
    for area in ("tests", "bench", "docs"):
        if (ours / area).exists():
            sys.exit("the user's build configured the tree's %s/" % area)
    built = [p for p in ours.rglob("*") if p.name in PROGRAMS and p.is_file()]
    if built:
        sys.exit("the user's default build built %s" % built)
    # Of the objects and archives, only the library's: the static library is
    # made of the program's objects of the routines, the shared one of a
    # compile of its own.
    if library.endswith(".a"):
        own = ("src/numeric/", "src/mixers/", library)
    else:
        own = ("CMakeFiles/quill_routines.dir/",)
    compiled = [str(p.relative_to(ours)) for p in ours.rglob("*") if p.suffix in (".o", ".a")]
    others = [p for p in compiled if not p.startswith(own)]
    if others or not compiled:
        sys.exit("the user's default build made %s of the tree's, besides the library's %s"
                 % (others, [p for p in compiled if p not in others]))

    prefix = scratch / "own"
    run(cmake, "--install", build, "--prefix", prefix)
    if installed_files(prefix) != {"bin/use_routines"}:
        sys.exit("the user's install holds %s, not its own program alone"
                 % sorted(installed_files(prefix)))

    # Asked for, the library's install: the library, headers, packages and
    # licence, and still no programs or pages.
    run(cmake, "-DQUILL_INSTALL=ON", build)
    prefix = scratch / "asked"
    run(cmake, "--install", build, "--prefix", prefix)
    check_headers(prefix)
    files = installed_files(prefix)
    wanted = {"bin/use_routines", "lib/" + library, "lib/pkgconfig/quillobrantix.pc",
              "lib/cmake/Quillobrantix/QuillobrantixConfig.cmake",
              "share/doc/quillobrantix/LICENSE"}
    if not wanted <= files:
        sys.exit("with QUILL_INSTALL=ON the install lacks %s" % sorted(wanted - files))
    unwanted = [f for f in files if f.startswith(("bin/quill", "share/man"))]
    if unwanted:
        sys.exit("with QUILL_INSTALL=ON alone the install holds %s" % unwanted)


def subdirectory(cmake, cxx, generator, version, source_dir, ctest):
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        build = scratch / "build"
        build_and_run(cmake, cxx, generator, version, "by_add_subdirectory", build,
                      "-DQUILLOBRANTIX_TREE=" + source_dir)
        check_subproject(cmake, ctest, build, build / "quillobrantix", scratch,
                         "libquillobrantix.a")


def fetchcontent(cmake, cxx, generator, version, source_dir, ctest):
    """The tree's files as they stand, committed to a fresh repository and
    tagged as the release, stand for the project's repository."""
    if subprocess.run(["git", "-C", source_dir, "rev-parse"], capture_output=True).returncode:
        print("%s is not a git work tree: nothing to make a repository from" % source_dir)
        return 77
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        upstream = scratch / "upstream"
        listed = run("git", "-C", source_dir, "ls-files", "-z", "--cached", "--others",
                     "--exclude-standard").stdout.split("\0")
        for rel in filter(None, listed):
            if (pathlib.Path(source_dir) / rel).is_file():
                (upstream / rel).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(pathlib.Path(source_dir) / rel, upstream / rel)
        git = ["git", "-C", upstream, "-c", "user.name=Test", "-c", "user.email=test@localhost"]
        run(*git, "init", "-q")
        run(*git, "add", "-A")
        run(*git, "commit", "-q", "-m", "The tree under test")
        run(*git, "tag", "v" + version)

        build = scratch / "build"
        user = build_and_run(cmake, cxx, generator, version, "by_fetch_content", build,
                             "-DQUILLOBRANTIX_GIT=file://" + str(upstream),
                             "-DQUILLOBRANTIX_TAG=v" + version, "-DBUILD_SHARED_LIBS=ON")
        soname = so_name(version)
        if soname not in dynamic(user, "NEEDED"):
            sys.exit("the user's program does not need %s: %s" % (soname, dynamic(user, "NEEDED")))
        check_subproject(cmake, ctest, build, build / "_deps" / "quillobrantix-build", scratch,
                         soname)
    return None


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    status = {"installed": installed, "shared": shared, "subdirectory": subdirectory,
              "fetchcontent": fetchcontent}[mode](*args)
    if status:
        return status
    if missing_tools:
        print("not installed, so not checked: " + ", ".join(missing_tools))
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
