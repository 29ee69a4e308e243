#!/usr/bin/env python3
"""The bash completion of quillobrantix-plan: sourced in a bash that has no
bash-completion package loaded (--norc), asked for completions as bash asks a
completion function (COMP_WORDS, COMP_CWORD), its answers read from
COMPREPLY.

Usage: test_plan_completion.py COMPLETION_FILE PLAN_TOOL PROGRAM EXAMPLE_TEXT

The options expected are the tool's, as its --help lists them; the
completion finds the tool on PATH, as an installed one is. The process IDs
are those of processes started here, and each one offered is checked
against /proc.
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from plan_help import help_options  # noqa: E402 (found through the path above)

COMPLETION = TOOL = PROGRAM = EXAMPLE = None
LONG = SHORT = None
BASH = shutil.which("bash")

# Sources the file, finds the function registered for the command, and calls
# it as bash would for the words given, the last being the one completed.
ASK = r'''
source "$1" || exit 3
shift
registered=$(complete -p quillobrantix-plan) || exit 4
[[ $registered =~ -F\ ([^ ]+) ]] || exit 5
if [[ $1 == no-equals ]]; then COMP_WORDBREAKS=${COMP_WORDBREAKS//=/}; fi
shift
COMP_WORDS=(quillobrantix-plan "$@")
COMP_CWORD=$#
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"${BASH_REMATCH[1]}" quillobrantix-plan "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''


def complete(*words, cwd=None, breaks="default", path=None):
    env = dict(os.environ, PATH=path if path is not None else
               os.path.dirname(os.path.abspath(TOOL)) + os.pathsep + os.environ.get("PATH", ""))
    got = subprocess.run([BASH, "--norc", "--noprofile", "-c", ASK, "ask", COMPLETION, breaks,
                          *words], capture_output=True, text=True, timeout=30, cwd=cwd, env=env)
    if got.returncode != 0 or got.stderr:
        raise AssertionError("bash failed (%d): %s" % (got.returncode, got.stderr))
    return [line for line in got.stdout.split("\n") if line]


class Options(unittest.TestCase):
    def test_a_dash_offers_every_option_once(self):
        self.assertEqual(sorted(complete("--")), sorted(LONG))
        self.assertEqual(sorted(complete("-")), sorted(LONG + SHORT))
        self.assertEqual(sorted(complete("--c")), ["--characters", "--count"])
        self.assertEqual(complete("-r", "1e9", "--cha"), ["--characters"])
        self.assertEqual(complete("--bogus"), [])

    def test_the_options_are_the_ones_of_the_tool_found(self):
        # The help has them all, and no other tool's are offered: without
        # the tool on PATH there is no option to offer, and a file still is.
        self.assertTrue(LONG and SHORT, "no option read from --help")
        with tempfile.TemporaryDirectory() as scratch:
            pathlib.Path(scratch, "alpha").write_text("")
            self.assertEqual(complete("--", path=scratch), [])
            self.assertEqual(complete("-r", "1e9", "-", path=scratch), [])
            self.assertEqual(complete("al", cwd=scratch, path=scratch), ["alpha"])

    def test_a_number_is_not_guessed(self):
        for words in (["--rate", ""], ["-r", ""], ["-p", "1", "-i", ""], ["--interval", "=", ""],
                      ["-n", ""], ["--count", "="], ["--watch", "=", ""], ["--i", ""],
                      ["--cou", "=", ""], ["-cn", ""]):
            with self.subTest(words=words):
                self.assertEqual(complete(*words), [])


class Files(unittest.TestCase):
    def test_file_names_for_file_and_every_word_after_a_double_dash(self):
        with tempfile.TemporaryDirectory() as scratch:
            for name in ("alpha.txt", "beta", "-x"):
                pathlib.Path(scratch, name).write_text("")
            os.mkdir(os.path.join(scratch, "alps"))
            cases = [
                (["al"], ["alpha.txt", "alps"]),
                ([""], ["-x", "alpha.txt", "alps", "beta"]),
                (["-r", "1e9", "-c", "b"], ["beta"]),
                (["--watch", "al"], ["alpha.txt", "alps"]),  # a bare --watch takes no word
                (["--svg", "al"], ["alpha.txt", "alps"]),
                (["--svg", "=", "b"], ["beta"]),
                (["--", "-"], ["-x"]),
                (["--", "--pid", ""], ["-x", "alpha.txt", "alps", "beta"]),
                (["nothing-like-it"], []),
            ]
            for words, wanted in cases:
                with self.subTest(words=words):
                    self.assertEqual(sorted(complete(*words, cwd=scratch)), wanted)
            # The picture's file attached, where '=' breaks no word.
            self.assertEqual(sorted(complete("--svg=al", cwd=scratch, breaks="no-equals")),
                             ["--svg=alpha.txt", "--svg=alps"])
            # A path with its directories.
            self.assertEqual(complete(os.path.join(scratch, "be")), [os.path.join(scratch, "beta")])


def command_name(pid):
    try:
        return pathlib.Path("/proc/%s/comm" % pid).read_text().rstrip("\n")
    except OSError:
        return None  # it has ended since


class Pids(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = subprocess.Popen([PROGRAM, EXAMPLE], stdout=subprocess.DEVNULL)
        # Another process, named otherwise, that must not be offered.
        cls.other = subprocess.Popen(["sleep", "60"])

    @classmethod
    def tearDownClass(cls):
        for proc in (cls.program, cls.other):
            proc.kill()
            proc.wait()

    def assert_offers_the_program(self, offered, before=""):
        pid = str(self.program.pid)
        self.assertIn(before + pid, offered)
        self.assertNotIn(before + str(self.other.pid), offered)
        # Other runs may be going on (other tests, other users): whatever is
        # offered is one, or has ended since.
        for answer in offered:
            self.assertTrue(answer.startswith(before), answer)
            self.assertIn(command_name(answer[len(before):]), ("quillobrantix", None), answer)

    def test_the_pids_of_running_programs_for_pid(self):
        pid = str(self.program.pid)
        # getopt_long also takes --pi and --p for --pid, and -wp, -cwp for
        # -w -p and -c -w -p.
        for words in (["-p", ""], ["--pid", ""], ["--pid", "="], ["--pid", "=", ""],
                      ["-r", "1e9", "-p", pid[:1]], ["--pid", "=", pid[:-1]], ["-p", pid],
                      ["--pi", ""], ["--p", "=", ""], ["-wp", ""], ["-cwp", pid[:1]]):
            with self.subTest(words=words):
                self.assert_offers_the_program(complete(*words))
        # One word: "--pid=" where '=' breaks no word, "-p" attached.
        self.assert_offers_the_program(complete("--pid=" + pid[:1], breaks="no-equals"), "--pid=")
        self.assert_offers_the_program(complete("-p" + pid[:1]), "-p")
        self.assert_offers_the_program(complete("-wp" + pid[:1]), "-wp")
        self.assert_offers_the_program(complete("--pi=" + pid[:1], breaks="no-equals"), "--pi=")

    def test_a_prefix_no_pid_has_offers_nothing(self):
        # No process ID begins with 0.
        self.assertEqual(complete("--pid", "0"), [])


if __name__ == "__main__":
    COMPLETION, TOOL, PROGRAM, EXAMPLE = sys.argv[1:5]
    options = help_options(subprocess.run([TOOL, "--help"], capture_output=True, text=True,
                                          timeout=30, check=True).stdout)
    LONG = [o.long for o in options]
    SHORT = [o.short for o in options if o.short]
    unittest.main(argv=sys.argv[:1], verbosity=2)
