"""The options the plan tool's --help lists, for the tests that need the
tool's options: they take them from the tool, never from a list of their
own."""

import collections
import re

# One entry: "-r" (or None where there is no short form), "--rate", "RATE"
# (or None where it takes no value), and whether the value is only attached
# after '=' ("--watch[=SECONDS]").
HelpOption = collections.namedtuple("HelpOption", "short long value optional")

# An entry begins a line: "  -r, --rate=RATE      ...", "      --json ...",
# "  -w, --watch[=SECONDS]  ...".
ENTRY = re.compile(r"^  (?:(-\w), |    )(--[\w-]+)(?:=([A-Z]+)|\[=([A-Z]+)\])?(?: |$)")


def help_options(text):
    """The entries of the help text, in its order."""
    options = []
    for line in text.splitlines():
        found = ENTRY.match(line)
        if found:
            short, long, value, optional = found.groups()
            options.append(HelpOption(short, long, value or optional, optional is not None))
    return options
