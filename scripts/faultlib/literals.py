"""Integer literals as C++ and shell scripts write them, and the literals one more and one less."""

import re

INT_SUFFIXES = {"", "u", "l", "ul", "lu", "ll", "ull", "llu", "z", "uz", "zu"}
DURATION_SUFFIXES = {"h", "min", "s", "ms", "us", "ns", "d", "y"}


def integer_literal(text):
    """(value, base, prefix, digits, suffix) of an integer literal, None for anything else."""
    m = re.fullmatch(r"(0[xX])([0-9a-fA-F']+)(\w*)|(0[bB])([01']+)(\w*)|([0-9][0-9']*)(\w*)",
                     text)
    if not m:
        return None
    if m.group(1):
        prefix, digits, suffix, base = m.group(1), m.group(2), m.group(3), 16
    elif m.group(4):
        prefix, digits, suffix, base = m.group(4), m.group(5), m.group(6), 2
    else:
        prefix, digits, suffix = "", m.group(7), m.group(8)
        base = 8 if len(digits) > 1 and digits.startswith("0") else 10
    if not (suffix.lower() in INT_SUFFIXES or suffix in DURATION_SUFFIXES
            or suffix.startswith("_")):
        return None
    return int(digits.replace("'", ""), base), base, prefix, digits, suffix


def format_integer(value, base, prefix, digits):
    if base == 16:
        text = format(value, "X" if any(c in "ABCDEF" for c in digits) else "x")
    elif base == 2:
        text = format(value, "b")
    elif base == 8:
        text = "0" + format(value, "o")
    else:
        text = str(value)
    return prefix + text


def integer_changes(text):
    """The texts of an integer literal one more and one less, as written in its own base."""
    parsed = integer_literal(text)
    if parsed is None:
        return []
    value, base, prefix, digits, suffix = parsed
    changes = [format_integer(value + 1, base, prefix, digits) + suffix]
    if value > 0:
        changes.append(format_integer(value - 1, base, prefix, digits) + suffix)
    elif base == 10 and "u" not in suffix.lower():
        changes.append("-1" + suffix)
    return changes
