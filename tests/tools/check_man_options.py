#!/usr/bin/env python3
"""The plan tool's manual page lists in OPTIONS every option its --help
lists, each with its short form and the name of its value, and no other.

Usage: check_man_options.py PLAN_TOOL PAGE

PAGE is docs/man/quillobrantix-plan.1.in. Each option is the tag of an
entry (.TP) of the page's OPTIONS, read as text: "-r RATE, --rate=RATE",
"--svg=FILE, --svg FILE". "--", which ends the options, is an entry of the
page but no option.
"""

import os
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_diagnostics import macro_arguments, plain, section  # noqa: E402
from plan_help import help_options  # noqa: E402

END_OF_OPTIONS = "--"


def rendered(line):
    """A roff line's text: a font macro's arguments joined as it joins them."""
    if not line.startswith("."):
        return line
    name, _, rest = line[1:].partition(" ")
    if name in ("B", "I", "R"):
        return " ".join(macro_arguments(rest))
    if len(name) == 2 and set(name) <= set("BIR"):
        return "".join(macro_arguments(rest))
    return None


def entry_tags(lines):
    """The tags of the .TP entries, as text."""
    tags = []
    for k, line in enumerate(lines):
        if line != ".TP":
            continue
        tag = ""
        for following in lines[k + 1:]:
            text = rendered(following)
            if text is None:
                break
            joined = text.endswith("\\c")
            tag += text[:-2] if joined else text
            if not joined:
                break
        tags.append(plain(tag).strip())
    return tags


def forms(text):
    """The short and long forms and the value names a tag or entry gives."""
    return (frozenset(re.findall(r"(?<![\w-])-\w\b", text)),
            frozenset(re.findall(r"--[\w-]+", text)),
            frozenset(re.findall(r"(?<![-\w])[A-Z]+\b", text)))


def main():
    tool, page = sys.argv[1], pathlib.Path(sys.argv[2])
    options = help_options(subprocess.run([tool, "--help"], capture_output=True, text=True,
                                          timeout=30, check=True).stdout)
    faults = []
    if not options:
        faults.append("no option read from %s --help" % tool)
    wanted = {}
    for o in options:
        wanted[o.long] = (frozenset([o.short] if o.short else []), frozenset([o.long]),
                          frozenset([o.value] if o.value else []))
    listed = {}
    for tag in entry_tags(section(page.read_text(), "OPTIONS")):
        if tag == END_OF_OPTIONS:
            continue
        shorts, longs, values = forms(tag)
        if len(longs) != 1:
            faults.append("the entry %r of OPTIONS names %d long options" % (tag, len(longs)))
            continue
        (long,) = longs
        if long in listed:
            faults.append("OPTIONS has two entries of %s" % long)
        listed[long] = (shorts, longs, values)
        if long not in wanted:
            faults.append("OPTIONS has %r, which --help does not list" % tag)
        elif listed[long] != wanted[long]:
            faults.append("OPTIONS has %r, where --help gives %s" % (tag, " ".join(
                sorted(wanted[long][0]) + sorted(wanted[long][1]) + sorted(wanted[long][2]))))
    for long in wanted:
        if long not in listed:
            faults.append("OPTIONS has no entry of %s, which --help lists" % long)
    for fault in faults:
        print(fault)
    print("%d options of --help and %d entries of OPTIONS checked" % (len(wanted), len(listed)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
