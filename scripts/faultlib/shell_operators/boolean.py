"""`true` and `false` swapped: as commands, and as the value of an assignment."""

import re

KIND = "boolean"

SWAPS = {"true": "false", "false": "true"}


def find(code):
    for _, t in code.words():
        if t.text in SWAPS:
            yield t.start, t.end, SWAPS[t.text]
        m = re.fullmatch(r"[A-Za-z_]\w*=(true|false)", t.text)
        if m:
            yield t.start + m.start(1), t.end, SWAPS[m.group(1)]
