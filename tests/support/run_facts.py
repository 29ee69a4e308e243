"""The run's facts for the Python tests, each read from its one home.

- the banner table and the schedule's other constants:
  src/run/run_schedule.h, the schedule itself;
- the name of the counter's section: src/common/spin_count_section.h;
- the message block's reduction: tests/fixtures/message_run.txt, which
  tools/make_message.py --write derives from the stored text;
- the line the run prints: tests/fixtures/message_line.txt, which the
  encoder reads.

The readers are strict: anything but the layout they expect raises
FactError, so that a changed header fails the tests that read it instead
of giving them figures of its own.
"""

import pathlib
import re

TREE = pathlib.Path(__file__).resolve().parents[2]


class FactError(Exception):
    """A home of the run's facts that does not read as expected."""


def _read(root, rel):
    path = pathlib.Path(root) / rel
    try:
        return path.read_text(encoding="ascii")
    except (OSError, UnicodeDecodeError) as error:
        raise FactError("cannot read %s: %s" % (path, error))


_ESCAPES = {"n": "\n", "0": "\0", "\\": "\\", '"': '"'}
_TABLE = re.compile(r"^inline constexpr BannerSlice banner_slices\[banner_slice_count\] = \{\n"
                    r"(.*?)\n\};$", re.S | re.M)
_ROW = re.compile(r'^    \{slice_value\("((?:[ !#-\[\]-~]|\\[n0\\"])*)"\), ([1-3]), '
                  r'\{([0-9]+(?:, [0-9]+)*)\}\},$')
_COUNT = re.compile(r"^inline constexpr std::size_t banner_slice_count = ([0-9]+);$", re.M)


def _unescaped(literal):
    return re.sub(r"\\(.)", lambda m: _ESCAPES[m.group(1)], literal)


def banner_slices(root=TREE):
    """The banner's slices in order: [(text of four characters, [waits])]."""
    rel = "src/run/run_schedule.h"
    text = _read(root, rel)
    table, count = _TABLE.findall(text), _COUNT.findall(text)
    if len(table) != 1 or len(count) != 1:
        raise FactError("%s: no single banner_slices table and banner_slice_count" % rel)
    slices = []
    for row in table[0].split("\n"):
        found = _ROW.match(row)
        if not found:
            raise FactError("%s: a banner row not of the form "
                            '{slice_value("TEXT"), N, {WAIT, ...}}: %r' % (rel, row))
        chars, wait_count = _unescaped(found.group(1)), int(found.group(2))
        waits = [int(w) for w in found.group(3).split(", ")]
        if len(chars) != 4 or len(waits) != wait_count or max(waits) >= 1 << 32:
            raise FactError("%s: a banner row that is not four characters and its waits: %r"
                            % (rel, row))
        slices.append((chars, waits))
    if len(slices) != int(count[0]):
        raise FactError("%s: %d banner rows, banner_slice_count %s" % (rel, len(slices), count[0]))
    return slices


def schedule_constant(name, root=TREE):
    """A whole-number constant of the schedule (the sleeps, the copy loop's
    figures), by its name in src/run/run_schedule.h."""
    rel = "src/run/run_schedule.h"
    found = re.findall(r"^inline constexpr std::u?int(?:32|64)_t %s = ([0-9]+);" % re.escape(name),
                       _read(root, rel), re.M)
    if len(found) != 1:
        raise FactError("%s: no single constant %s" % (rel, name))
    return int(found[0])


def shown_slice(chars):
    """A slice's text as the plan tool quotes it: newline and zero byte escaped."""
    return "".join({"\n": "\\n", "\0": "\\0", "\\": "\\\\", '"': '\\"'}.get(c, c) for c in chars)


def counter_section(root=TREE):
    """The name of the section that holds spin_wait's counter."""
    rel = "src/common/spin_count_section.h"
    found = re.findall(r'^#define QUILL_SPIN_COUNT_SECTION "([A-Za-z0-9_.]+)"$',
                       _read(root, rel), re.M)
    if len(found) != 1:
        raise FactError("%s: no single #define QUILL_SPIN_COUNT_SECTION" % rel)
    return found[0]


def message_run(root=TREE):
    """The stored text's reduction: a dict of stored_text (str), passes (int),
    first_waits, waits (lists of int), last_wait and wait_total (int)."""
    rel = "tests/fixtures/message_run.txt"
    rows = {}
    for row in _read(root, rel).split("\n")[:-1]:
        if row.startswith("#"):
            continue
        name, space, value = row.partition(" ")
        if not space or name in rows:
            raise FactError("%s: a row that is no new name and value: %r" % (rel, row))
        if name.startswith("man_"):
            continue  # the manual pages' words for the figures, not figures
        rows[name] = value
    names = {"stored_text", "passes", "first_waits", "last_wait", "wait_total", "waits"}
    if set(rows) != names:
        raise FactError("%s: the rows %s, not %s" % (rel, sorted(rows), sorted(names)))
    try:
        facts = {name: [int(w) for w in rows[name].split(" ")]
                 for name in ("first_waits", "waits")}
        facts.update({name: int(rows[name]) for name in ("passes", "last_wait", "wait_total")})
    except ValueError:
        raise FactError("%s: a figure that is not a number" % rel)
    facts["stored_text"] = rows["stored_text"]
    return facts


def message_line(root=TREE):
    """The line the run prints, without its newline (str)."""
    rel = "tests/fixtures/message_line.txt"
    text = _read(root, rel)
    if not text.endswith("\n") or "\n" in text[:-1]:
        raise FactError("%s: not one line ending in a newline" % rel)
    return text[:-1]
