"""Automation files as ostrilo-render reads them, and the numbers it takes.

One change a line, ``TIME NAME VALUE``: TIME in seconds from 0 on, NAME a
parameter (any case), VALUE a plain value within its range; ``#`` starts a
comment, blank lines are passed over, a UTF-8 byte-order mark may open the
file. Numbers are decimal with an optional sign, point and exponent;
hexadecimal, inf and nan are refused. Each error names the file and the line.
"""
import math
import re

from ._ostrilo import parameters

_DECIMAL = re.compile(rb"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?\Z")


class AutomationError(ValueError):
    """An automation file that cannot be used; the message says where and why."""


def parse_number(text):
    """The decimal number that all of ``text`` (str or bytes) is, or None."""
    raw = text.encode("utf-8", "replace") if isinstance(text, str) else text
    if not _DECIMAL.match(raw):
        return None
    value = float(raw)
    # As strtod reports a range error: too large, or too small to keep.
    digits = raw.split(b"e")[0].split(b"E")[0]
    if not math.isfinite(value) or (value == 0.0 and any(c in b"123456789" for c in digits)) or (
            0.0 < abs(value) < 2.2250738585072014e-308):
        return None
    return value


def number_hint(text):
    """A note for a token that a C library would have read as hexadecimal."""
    raw = text.encode("utf-8", "replace") if isinstance(text, str) else text
    return " (hexadecimal numbers are not accepted)" if b"0x" in raw or b"0X" in raw else ""


def quoted(raw):
    """At most 80 bytes of a text from a file, in quotes, cut at a character."""
    if isinstance(raw, str):
        raw = raw.encode("utf-8", "replace")
    if len(raw) <= 80:
        return "'" + raw.decode("utf-8", "replace") + "'"
    cut = 80
    while cut > 0 and (raw[cut] & 0xC0) == 0x80:
        cut -= 1
    return "'%s...' (%d bytes)" % (raw[:cut].decode("utf-8", "replace"), len(raw))


def param_names():
    return ", ".join(p.name for p in parameters)


def find_parameter(name):
    """The parameter called ``name`` (any case), or None."""
    for p in parameters:
        if p.name.lower() == name.lower():
            return p
    return None


def range_text(p):
    return "%.10g to %.10g" % (p.minimum, p.maximum)


def _name_at(words):
    """The parameter whose name is words[1:] (the longest that fits), and its length."""
    found, length = None, 0
    for p in parameters:
        title = p.name.encode().split()
        if not title or len(title) <= length or 1 + len(title) > len(words):
            continue
        if all(t.lower() == w.lower() for t, w in zip(title, words[1:])):
            found, length = p, len(title)
    return found, length


def read_automation(path):
    """The changes of the file at ``path``: a list of (seconds, name, value)
    in the file's order. Raises AutomationError for a file that cannot be read
    or a line that is wrong."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise AutomationError("cannot read the automation file '%s': %s" % (path, e.strerror or e)) from None
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    changes = []
    for number, line in enumerate(lines, 1):
        where = "%s:%d: " % (path, number)
        if number == 1 and line.startswith(b"\xef\xbb\xbf"):
            line = line[3:]
        if b"\0" in line:
            raise AutomationError(where + "the line holds a NUL byte: an automation file is plain text")
        line = line.split(b"#", 1)[0]
        words = line.split()
        if not words:
            continue
        if len(words) < 3:
            raise AutomationError(where + "expected 'TIME NAME VALUE', got " + quoted(line))
        t = parse_number(words[0])
        if t is None or t < 0:
            raise AutomationError(where + "the time must be a number of seconds from 0 on, not " +
                                  quoted(words[0]) + number_hint(words[0]))
        p, length = _name_at(words)
        if p is None:
            name = b" ".join(words[1:-1])
            raise AutomationError(where + "unknown parameter " + quoted(name) + " (the plug-in has: " +
                                  param_names() + ")")
        value_at = 1 + length
        if value_at >= len(words):
            raise AutomationError(where + "no value after " + p.name + ": expected 'TIME NAME VALUE', got " +
                                  quoted(line))
        raw = words[value_at]
        v = parse_number(raw)
        if v is None:
            raise AutomationError(where + "the value must be a number, not " + quoted(raw) + number_hint(raw))
        if value_at + 1 < len(words):
            raise AutomationError(where + quoted(words[value_at + 1]) + " after the value " + raw.decode() +
                                  ": a line holds one change, 'TIME NAME VALUE'")
        if not p.minimum <= v <= p.maximum:
            raise AutomationError(where + "%s %s is out of range (%s)" % (p.name, raw.decode(), range_text(p)))
        changes.append((t, p.name, v))
    return changes


def sample_of(seconds, rate):
    """The sample a change at ``seconds`` falls on: the nearest, halves up."""
    at = seconds * rate
    n = math.floor(at)
    return n + 1 if at - n >= 0.5 else n
