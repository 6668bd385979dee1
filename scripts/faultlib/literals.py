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
    try:
        value = int(digits.replace("'", ""), base)
    except ValueError:  # not a literal of its base (09), which no compiler takes either
        return None
    return value, base, prefix, digits, suffix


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


def mode_changes(digits):
    """The octal digits of a mode (other's the last, then group's, the owner's, and the special
    bits' set-user-ID, set-group-ID and sticky) narrowed or with group and other swapped:
    each class that has bits dropped while another keeps some (the special bits' digit goes
    from 07777, leaving 0777), and the digits of group and other swapped when they differ."""
    if not 2 <= len(digits) <= 4 or any(c not in "01234567" for c in digits):
        return []
    changes = []
    nonzero = [k for k, c in enumerate(digits) if c != "0"]
    if len(nonzero) > 1:
        for k in nonzero:
            if k == 0 and len(digits) == 4:
                changes.append(digits[1:])
            else:
                changes.append(digits[:k] + "0" + digits[k + 1:])
    if len(digits) >= 2 and digits[-1] != digits[-2]:
        changes.append(digits[:-2] + digits[-1] + digits[-2])
    return changes
