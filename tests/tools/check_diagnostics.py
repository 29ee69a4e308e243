#!/usr/bin/env python3
"""Every message the plan tool can print is listed in its manual page, and
every mark of its time axis is described there.

Usage: check_diagnostics.py SOURCE_DIR

The messages are collected from the tool's sources (tools/plan, every
folder below it): the format strings given to fprintf(stderr, ...),
fputs(..., stderr), to the snprintf(error, error_size, ...) and
fit_format(error, error_size, ...) of the option parser and to the tool's
say(...) and fail(status, ...), and the reasons the rate measurement gives
(every string of the file that defines measure_spin_rate). A printf
conversion (%d, %s, %.2f) stands for any text, so that the page may show an
example value or an italic word there. Each must appear in the page's
DIAGNOSTICS section, read as text (font macros and escapes undone, lines
joined), whole: as the tag of an entry after the tool's name, or between
quotes or parentheses. A call that prints to standard error through a format that is no
string literal must be one of the known helpers, whose callers are
collected, so that a new helper cannot hide its messages.
"""

import pathlib
import re
import sys

PREFIX = "quillobrantix-plan: "
# Functions that print a format they are given; their callers' formats are
# collected through the patterns below, and what they print around it (the
# tool's name, the pointer to --help) is no message.
HELPERS = {"say", "fail", "say_line"}
STRING = r'"(?:[^"\\\n]|\\.)*"'
STRINGS = r"((?:%s\s*)+)" % STRING
CALLS = [
    re.compile(r"\b(?:std::)?v?fprintf\s*\(\s*stderr\s*,\s*"),
    re.compile(r"\b(?:std::)?(?:snprintf|fit_format)\s*\(\s*error\s*,\s*error_size\s*,\s*"),
]
# The helpers' calls: the format follows the status for fail.
HELPER_CALLS = [
    re.compile(r"\bsay\s*\(\s*"),
    re.compile(r"\bfail\s*\(\s*[^,()]*,\s*"),
]
FPUTS = re.compile(r"\b(?:std::)?fputs\s*\(\s*%s,\s*stderr\s*\)" % STRINGS)
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "catch"}


def without_comments(source):
    """The source with its comments and preprocessor lines blanked out,
    strings and line numbers kept."""
    source = re.sub(r"(?m)^[ \t]*#.*$", "", source)
    out = []
    i = 0
    while i < len(source):
        c = source[i]
        if c in "\"'":
            j = i + 1
            while j < len(source) and source[j] != c:
                j += 2 if source[j] == "\\" else 1
            out.append(source[i:j + 1])
            i = j + 1
        elif source.startswith("//", i):
            j = source.find("\n", i)
            j = len(source) if j < 0 else j
            i = j
        elif source.startswith("/*", i):
            j = source.find("*/", i + 2)
            j = len(source) if j < 0 else j + 2
            out.append("\n" * source.count("\n", i, j))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def literal_value(strings):
    """The text of adjacent C string literals, with the escapes the
    messages use undone."""
    text = "".join(piece[1:-1] for piece in re.findall(STRING, strings))
    return (text.replace("\\n", "\n").replace('\\"', '"').replace("\\'", "'")
            .replace("\\\\", "\\"))


def enclosing_function(source, at):
    """The name of the function whose body holds position at, or None."""
    depth = 0
    for i in range(at - 1, -1, -1):
        if source[i] == "}":
            depth += 1
        elif source[i] == "{":
            if depth == 0:
                head = re.search(r"\b(\w+)\s*\([^;{}]*\)\s*(?:const\s*)?$", source[:i])
                if head and head.group(1) not in KEYWORDS:
                    return head.group(1)
            else:
                depth -= 1
    return None


def collect_messages(plan_dir):
    """Returns: {format: where}, and the faults found in collecting them."""
    formats = {}
    faults = []
    for path in sorted(plan_dir.rglob("*.cpp")):
        source = without_comments(path.read_text())
        where = lambda at: (str(path.relative_to(plan_dir.parent.parent)),
                            source.count("\n", 0, at) + 1)
        for call in CALLS + HELPER_CALLS:
            for found in call.finditer(source):
                literal = re.match(STRINGS, source[found.end():])
                if call in HELPER_CALLS:
                    if literal is None and not re.search(r"\b(?:void|int)\s+$",
                                                         source[:found.start()]):
                        # Not the helper's own definition: a call must give a literal.
                        faults.append("%s:%d: %s with a format that is no string literal"
                                      % (*where(found.start()), found.group(0).strip()))
                    if literal is not None:
                        formats.setdefault(literal_value(literal.group(1)), where(found.start()))
                    continue
                helper = enclosing_function(source, found.start())
                if helper in HELPERS:
                    continue
                if literal is None:
                    faults.append("%s:%d: prints a format that is no string literal, in %s, "
                                  "which is no known helper" % (*where(found.start()), helper))
                    continue
                formats.setdefault(literal_value(literal.group(1)), where(found.start()))
        for found in FPUTS.finditer(source):
            formats.setdefault(literal_value(found.group(1)), where(found.start()))
        if re.search(r"\bRateMeasurement\s+measure_spin_rate\s*\([^;]*\)\s*\{", source):
            # The compiler's messages are no reasons.
            source = re.sub(r"\bstatic_assert\s*\([^;]*\);",
                            lambda m: "\n" * m.group(0).count("\n"), source)
            for found in re.finditer(STRING, source):
                formats.setdefault(literal_value(found.group(0)), where(found.start()))
    messages = {}
    for fmt, where in formats.items():
        text = fmt[len(PREFIX):] if fmt.startswith(PREFIX) else fmt
        text = text.strip()
        # A format of conversions alone passes on a message made elsewhere
        # (the option parser's), and the prefix alone begins a helper's line.
        if re.fullmatch(r"(?:%[-+ #0-9.]*[a-z]+|\s)*", text):
            continue
        messages[text] = where
    return messages, faults


def pattern_of(message):
    """A regular expression for the message as the page may show it."""
    out = []
    for k, part in enumerate(re.split(r"(%%|%[-+ #0-9.*]*(?:hh|h|ll|l|z|j|t)?[diuxXfgecsp])",
                                      message)):
        if k % 2 == 1:
            out.append("%" if part == "%%" else r"[^\n]+?")
        else:
            out += [r"\s+" if j % 2 else re.escape(piece)
                    for j, piece in enumerate(re.split(r"(\s+)", part))]
    # Whole, as a tag after the tool's name or between quotes or parentheses
    # in the text; a message that ends in a colon goes on with what the code
    # appends to it.
    end = "" if message.endswith(":") else '(?=[\n")]|$)'
    return re.compile('(?:^quillobrantix-plan: |["(])%s%s' % ("".join(out), end), re.M)


ESCAPES = [("\\(dq", '"'), ("\\(lq", '"'), ("\\(rq", '"'), ("\\(rs", "\\"), ("\\(mu", "x"),
           ("\\-", "-"), ("\\ ", " "), ("\\&", ""), ("\\e", "\\")]


def plain(text):
    for escape, value in ESCAPES:
        text = text.replace(escape, value)
    return re.sub(r"\\f[BIRP]", "", text)


def macro_arguments(rest):
    """A macro's arguments: words, or text between double quotes."""
    return [quoted if quoted or bare == "" else bare
            for quoted, bare in re.findall(r'"((?:[^"]|"")*)"|(\S+)', rest)]


def page_text(lines):
    """roff lines as the reader sees them: paragraphs, and the tag of each
    .TP, on lines of their own."""
    out = []
    joined = False  # the last text ended in \c
    tag = False  # the next text is a .TP's tag
    for line in lines:
        text = None
        if line.startswith("."):
            name, _, rest = line[1:].partition(" ")
            if name in ("B", "I", "R"):
                text = " ".join(macro_arguments(rest))
            elif len(name) == 2 and set(name) <= set("BIR"):
                text = "".join(macro_arguments(rest))
            else:
                out.append("\n")
                joined = False
                tag = name == "TP"
                continue
        else:
            text = line
        continues = text.endswith("\\c")
        text = plain(text[:-2] if continues else text)
        out.append(text if joined or out[-1:] == ["\n"] else " " + text)
        joined = continues
        if tag and not continues:
            out.append("\n")
            tag = False
    return "".join(out)


def section(page, name):
    lines = page.splitlines()
    start = lines.index(".SH " + name) + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith(".SH ")), len(lines))
    return lines[start:end]


def axis_marks(plan_dir):
    """The letters the plan's time axis draws: those of the AxisMark records
    its report fills in (the statements that name AxisMark or marks)."""
    letters = set()
    for path in plan_dir.rglob("*.cpp"):
        for statement in without_comments(path.read_text()).split(";"):
            if re.search(r"\b(?:AxisMark|marks)\b", statement):
                letters |= set(re.findall(r"\{\s*'(.)'\s*,", statement))
    return letters


def described_marks(lines):
    """The letters set in bold alone (.B X) in the paragraphs about the axis."""
    letters = set()
    paragraph = []
    for line in lines + [".PP"]:
        if re.match(r"\.(?:PP|TP|IP|RS|RE|SS|SH)\b", line):
            if any("axis" in l for l in paragraph):
                letters |= {m.group(1) for m in map(re.compile(r"\.B (\S)$").match, paragraph) if m}
            paragraph = []
        else:
            paragraph.append(line)
    return letters


def main():
    root = pathlib.Path(sys.argv[1])
    plan_dir = root / "tools" / "plan"
    page = (root / "docs" / "man" / "quillobrantix-plan.1.in").read_text()
    messages, faults = collect_messages(plan_dir)
    if not messages:
        faults.append("no message found in %s: the patterns no longer match its sources" % plan_dir)
    listed = page_text(section(page, "DIAGNOSTICS"))
    for message, where in sorted(messages.items(), key=lambda m: m[1]):
        if not pattern_of(message).search(listed):
            faults.append("%s:%d: %r is not in the DIAGNOSTICS of the page" % (*where, message))
    marks = axis_marks(plan_dir)
    if not marks:
        faults.append("no mark of the time axis found in %s" % plan_dir)
    described = described_marks(section(page, "DESCRIPTION"))
    for letter in sorted(marks - described):
        faults.append("the axis mark %r is not described in the page's DESCRIPTION" % letter)
    for fault in faults:
        print(fault)
    print("%d messages and %d axis marks checked" % (len(messages), len(marks)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
