"""The plan tool's JSON read as a script reads it, and held to its schema
(docs/quillobrantix-plan.schema.json) and to docs/json.md's rules for
numbers: a whole number is written as an integer, never as 3e+04 or 30000.0,
and an exponent only for a fraction below 10^-6.

The schema is checked with Python's jsonschema (Debian's python3-jsonschema,
which .ci/run installs). An integer there is what a script indexes with: a
JSON integer, so a float with no fraction (which JSON Schema's later drafts
take for an integer) is refused here.
"""

import json
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    # Debian's package is in the system interpreter's dist-packages, which an
    # interpreter of one's own on PATH (pyenv, a venv) does not search.
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import jsonschema
    except ImportError as missing:
        raise SystemExit("these tests need Python's jsonschema (Debian: apt-get install "
                         "python3-jsonschema) for %s: %s" % (sys.executable, missing))

SCHEMA_PATH = pathlib.Path(__file__).resolve().parents[2] / "docs" / "quillobrantix-plan.schema.json"
SCHEMA = json.loads(SCHEMA_PATH.read_text())

_base = jsonschema.validators.validator_for(SCHEMA)
_base.check_schema(SCHEMA)
_Strict = jsonschema.validators.extend(
    _base, type_checker=_base.TYPE_CHECKER.redefine(
        "integer", lambda checker, value: isinstance(value, int) and not isinstance(value, bool)))
VALIDATOR = _Strict(SCHEMA)

# Below this a fraction may be written with an exponent (ECMAScript's
# Number::toString switches there too); every other number is in fixed notation.
SMALLEST_FIXED = 1e-6


def schema_errors(doc):
    """What the schema finds wrong with a document, one line each; empty when it is valid."""
    return ["%s: %s" % ("/".join(map(str, e.absolute_path)) or "(document)", e.message)
            for e in VALIDATOR.iter_errors(doc)]


def _number(token):
    value = float(token)
    if value.is_integer():
        raise ValueError("a whole number written as %r, not as an integer" % token)
    if ("e" in token or "E" in token) and abs(value) >= SMALLEST_FIXED:
        raise ValueError("%r has an exponent where fixed notation shows it" % token)
    return value


def _refuse(name):
    raise ValueError("not JSON: " + name)


def load(data):
    """The document in data (bytes, or a text already decoded), refusing bytes
    that are no UTF-8, NaN and Infinity, numbers in the wrong form, and
    anything the schema refuses."""
    if isinstance(data, bytes):
        data = data.decode("utf-8", errors="strict")
    doc = json.loads(data, parse_constant=_refuse, parse_float=_number)
    errors = schema_errors(doc)
    if errors:
        raise AssertionError("against %s:\n  %s\nin: %s" % (SCHEMA_PATH.name, "\n  ".join(errors), data))
    return doc
