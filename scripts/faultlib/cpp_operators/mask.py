"""A mode narrowed: one class of permission bits of an octal literal dropped while another keeps
some (`07777` to `0777`, which drops the set-user-ID, set-group-ID and sticky bits; `0755` to
`0705`), or the bits of group and other swapped (`0750` to `0705`)."""

import re

from ..literals import mode_changes

KIND = "mask"


def find(code):
    for _, t in code.each():
        m = re.fullmatch(r"0([0-7]+)([uUlL]*)", t.text) if t.kind == "num" else None
        if m:
            for digits in mode_changes(m.group(1)):
                yield t.start, t.end, "0" + digits + m.group(2)
