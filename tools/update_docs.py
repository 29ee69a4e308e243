#!/usr/bin/env python3
"""Brings the README's and the documents' quotes of the run up to date.

Usage: update_docs.py [--check] PLAN_TOOL PROGRAM ELF_PROBE

The README and docs/ quote today's run as examples; after a new line or
stored text (tools/make_message.py --write) and a build, this rewrites the
quotes from the tools as built and the run's homes, which is what
Docs.QuoteTheRunAsItIs compares them with:

  * the README's abridged plan and its abridged --json, from the commands the
    README shows, keeping the sample's cuts: a line of "..." stays where it
    is, a line cut with " ..." is cut after the same words, and every other
    line of the sample is replaced by the tool's line it stands for (the
    same line with other figures and quoted texts);
  * the run's fingerprint (README, docs/watching.md), from the program's note
    as quill_elf_probe reads it;
  * the reduction's first waits (README, docs/json.md) and the iterations
    still to go in the --pid examples (README, docs/watching.md), from
    tests/fixtures/message_run.txt and the banner's table.

The CMake target "docs" runs it with the tools of that build. Each file that
changes is written to a temporary file beside it and renamed over it; one
that does not change is left alone. With --check nothing is written, and the
status is 1 if a file would change. A sample the tool's output no longer
follows (a line the sample keeps is gone) is refused with a message, status
1, and no file is written: it needs to be quoted anew by hand.
"""

import os
import re
import subprocess
import sys
import tempfile
from functools import lru_cache

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import run_facts  # noqa: E402 (found through the path above)

PLAN_COMMAND = "./build/release/tools/plan/quillobrantix-plan"


class Refusal(Exception):
    pass


# What a line says whatever run it tells of: quoted texts (but JSON's keys),
# figures and their units stand for any other.
QUOTED = re.compile(r'"(?:[^"\\]|\\.)*"(:?)')
FIGURE = re.compile(r"-?[0-9]+(?:\.[0-9]+)?(?:e[-+]?[0-9]+)?(?: x 10\^-?[0-9]+)?")
UNIT = re.compile(r"(?<=N) (?:us|ms|s|min|h|days|years)\b")


def shape(text):
    s = FIGURE.sub("N", QUOTED.sub(lambda m: m.group() if m.group(1) else "Q", text))
    return (len(text) - len(text.lstrip(" ")), " ".join(UNIT.sub(" U", s).split()))


def indent(line):
    return len(line) - len(line.lstrip(" "))


def requote(sample, real):
    """The sample's lines with the real lines they stand for, its cuts kept;
    None when the real lines do not follow it. The cuts are read as
    check_doc_figures.py reads them."""
    @lru_cache(maxsize=None)
    def go(q, r):
        if q == len(sample):
            return () if r == len(real) else None
        line = sample[q]
        if line.strip() == "...":
            for k in range(r + 1, len(real) + 1):
                rest = go(q + 1, k)
                if rest is not None:
                    return (line,) + rest
            return None
        if r == len(real):
            return None
        if line.endswith(" ..."):
            want = shape(line[:-4])
            cuts = [i for i in range(1, len(real[r]) + 1) if shape(real[r][:i]) == want]
            if not cuts:
                return None
            k = r + 1
            while k < len(real) and real[k] and indent(real[k]) > indent(real[r]):
                k += 1
            rest = go(q + 1, k)
            return None if rest is None else (real[r][:cuts[-1]].rstrip() + " ...",) + rest
        if shape(line) != shape(real[r]):
            return None
        rest = go(q + 1, r + 1)
        return None if rest is None else (real[r],) + rest

    found = go(0, 0)
    return None if found is None else list(found)


def replace_block(text, start, lines, what):
    """text with the fenced block at offset start (its first line) requoted."""
    end = text.index("\n```", start)
    sample = text[start:end].split("\n")
    new = requote(sample, lines)
    if new is None:
        raise Refusal("README.md: the %s no longer follows the tool's output; quote it anew"
                      % what)
    return text[:start] + "\n".join(new) + text[end:]


def readme_samples(text, plan):
    rates = re.findall(r"^%s --rate=(\S+) examples/sample\.txt$" % re.escape(PLAN_COMMAND),
                       text, re.M)
    if len(rates) != 1:
        raise Refusal("README.md: no single command for its plan")
    out = subprocess.run([plan, "--rate=" + rates[0], "examples/sample.txt"], cwd=ROOT,
                         capture_output=True, text=True, check=True).stdout
    found = re.search(r"^```\n(?=The run of: )", text, re.M)
    if not found:
        raise Refusal("README.md: no abridged plan")
    text = replace_block(text, found.end(), out.splitlines(), "abridged plan")
    plan_json = subprocess.run([plan, "--rate=1.3e9", "--json", "examples/sample.txt"], cwd=ROOT,
                               capture_output=True, check=True).stdout
    shown = subprocess.run([sys.executable, "-m", "json.tool"], input=plan_json,
                           capture_output=True, check=True).stdout.decode()
    found = re.search(r"^shows, abridged:\n\n```\n", text, re.M)
    if not found:
        raise Refusal("README.md: no sample of --json")
    return replace_block(text, found.end(), shown.splitlines(), "--json sample")


def fingerprint(probe, program):
    out = subprocess.run([probe, program], capture_output=True, text=True, check=True).stdout
    descs = [line.split(" ")[2] for line in out.splitlines() if line.startswith("run-note ")]
    if len(descs) != 1:
        raise Refusal("%s carries no single run note" % program)
    return bytes.fromhex(descs[0])[::-1].hex()  # held little-endian, shown in hex


def figures(text, run, banner, print_):
    """text with the figures of the run's homes put in where it quotes them."""
    first = run["first_waits"]
    subs = [
        (r"(the first of its busy waits alone is\n)[0-9]+( iterations)", r"\g<1>%d\2" % first[0]),
        (r"(the reduction's first wait alone is )[0-9]+( iterations)", r"\g<1>%d\2" % first[0]),
        (r"(the first pass's busy waits: )[0-9]+ and [0-9]+( \|)",
         r"\g<1>%d and %d\2" % tuple(first)),
        (r"(its busy waits in all: )[0-9]+( \|)", r"\g<1>%d\2" % banner),
        (r"[0-9]+( iterations, the first reduction wait )[0-9]+(,)",
         r"%d\g<1>%d\2" % (banner, first[0])),
        (r"\b[0-9a-f]{16}\b(?=, the one this tool plays|\))", print_),
    ]
    for pattern, repl in subs:
        text = re.sub(pattern, repl, text, flags=re.M)
    # The --pid examples' iterations still to go: what is left of the banner
    # and every wait of the reduction.
    return re.sub(r"(Iterations: ([0-9]+) done, )[0-9]+( still to go until the line)",
                  lambda m: "%s%d%s" % (m.group(1), banner - int(m.group(2)) + run["wait_total"],
                                        m.group(3)), text)


def write_beside(path, text):
    path = os.path.realpath(path)
    mode = os.stat(path).st_mode & 0o7777
    fd, temporary = tempfile.mkstemp(dir=os.path.dirname(path),
                                     prefix="." + os.path.basename(path) + ".", suffix=".tmp")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv):
    check = argv[:1] == ["--check"]
    if check:
        argv = argv[1:]
    if len(argv) != 3:
        print("usage: update_docs.py [--check] PLAN_TOOL PROGRAM ELF_PROBE", file=sys.stderr)
        return 2
    plan, program, probe = map(os.path.abspath, argv)
    try:
        run = run_facts.message_run()
        banner = sum(sum(waits) for _, waits in run_facts.banner_slices())
        print_ = fingerprint(probe, program)
        changed = {}
        for rel in ("README.md", "docs/watching.md", "docs/json.md"):
            path = os.path.join(ROOT, rel)
            with open(path, encoding="utf-8") as f:
                old = f.read()
            new = readme_samples(old, plan) if rel == "README.md" else old
            new = figures(new, run, banner, print_)
            if new != old:
                changed[rel] = new
    except (Refusal, run_facts.FactError, OSError, subprocess.CalledProcessError) as e:
        print("update_docs.py: %s" % e, file=sys.stderr)
        return 1
    if check:
        for rel in changed:
            print("update_docs.py: %s quotes another run; run update_docs.py" % rel,
                  file=sys.stderr)
        return 1 if changed else 0
    try:
        for rel, text in changed.items():
            write_beside(os.path.join(ROOT, rel), text)
            print("updated %s" % rel)
    except OSError as e:
        print("update_docs.py: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
