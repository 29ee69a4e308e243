#!/usr/bin/env python3
"""Builds and runs a project outside the tree that uses the routines, the way
a user would: against an install of the build, or with the tree taken in
through add_subdirectory.

Usage: check_consumer.py installed    CMAKE CXX GENERATOR BUILD_DIR
       check_consumer.py subdirectory CMAKE CXX GENERATOR SOURCE_DIR CTEST

installed: cmake --install --strip of the build into a temporary prefix,
which must hold the three public headers and nothing of the run; then
tests/consumer/by_find_package is configured against that prefix, built and
run.
subdirectory: tests/consumer/by_add_subdirectory, which includes CTest and
has a test of its own, is configured with the tree, built and run; its build
must hold its own test alone and none of the tree's tests or benchmarks.
"""

import json
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
HEADERS = {"quillobrantix/common.h", "quillobrantix/mixers.h", "quillobrantix/numeric.h"}
RUN_ONLY = ("spin_wait", "xor_wait", "sleep_us", "write_banner", "run_program")


def run(*command, **kwargs):
    """Runs a command; on failure, exits with what it printed."""
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s%s" % (done.returncode, " ".join(map(str, command)),
                                            done.stdout, done.stderr))
    return done


def build_and_run(cmake, cxx, generator, project, build, *options):
    """Configures, builds and runs the project's use_routines."""
    run(cmake, "-S", HERE / project, "-B", build, "-G", generator, "-DCMAKE_BUILD_TYPE=Release",
        "-DCMAKE_CXX_COMPILER=" + cxx, "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON", *options)
    run(cmake, "--build", build, "-j", "6")
    shown = run(build / "use_routines", timeout=60)
    print(shown.stdout, end="")


def installed(cmake, cxx, generator, build_dir):
    with tempfile.TemporaryDirectory() as scratch:
        prefix = pathlib.Path(scratch) / "prefix"
        run(cmake, "--install", build_dir, "--prefix", prefix, "--strip")
        headers = {str(p.relative_to(prefix / "include"))
                   for p in (prefix / "include").rglob("*") if p.is_file()}
        if headers != HEADERS:
            sys.exit("installed headers: %s, not %s" % (sorted(headers), sorted(HEADERS)))
        for header in HEADERS:
            text = (prefix / "include" / header).read_text()
            leaked = [name for name in RUN_ONLY if name in text]
            if leaked:
                sys.exit("the installed %s names %s, which belong to the run" % (header, leaked))
        for rel in ("bin/quillobrantix", "bin/quillobrantix-plan", "share/doc/quillobrantix/LICENSE"):
            if not (prefix / rel).is_file():
                sys.exit("not installed: " + rel)
        build_and_run(cmake, cxx, generator, "by_find_package", pathlib.Path(scratch) / "build",
                      "-DCMAKE_PREFIX_PATH=" + str(prefix))


def subdirectory(cmake, cxx, generator, source_dir, ctest):
    with tempfile.TemporaryDirectory() as scratch:
        build = pathlib.Path(scratch) / "build"
        build_and_run(cmake, cxx, generator, "by_add_subdirectory", build,
                      "-DQUILLOBRANTIX_TREE=" + source_dir)
        listed = json.loads(run(ctest, "--test-dir", build, "--show-only=json-v1").stdout)
        names = [t["name"] for t in listed["tests"]]
        if names != ["use_routines"]:
            sys.exit("the user's build has the tests %s, not its own alone" % names)
        for area in ("tests", "bench"):
            if (build / "quillobrantix" / area).exists():
                sys.exit("the user's build configured the tree's %s/" % area)


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    {"installed": installed, "subdirectory": subdirectory}[mode](*args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
