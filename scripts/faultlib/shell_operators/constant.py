"""An integer constant one more or one less: an argument (a mode such as 0600 counted in octal),
and the value of an assignment. Never the number of a redirection (2>&1)."""

import re

from ..literals import integer_changes

KIND = "constant"


def find(code):
    for i, t in code.numbers():
        for new in integer_changes(t.text):
            if not (new.startswith("-") and code.text_of(i - 1) in ("exit", "return")):
                yield t.start, t.end, new
    for _, t in code.words():
        m = re.fullmatch(r"[A-Za-z_]\w*=([0-9]+)", t.text)
        if m:
            for new in integer_changes(m.group(1)):
                yield t.start + m.start(1), t.end, new
