"""An integer constant one more or one less, in its own base."""

from ..literals import integer_changes

KIND = "constant"


def find(code):
    text_of = code.text_of
    for i, t in code.each():
        if t.kind != "num":
            continue
        if text_of(i - 1) == "=" and text_of(i + 1) == ";" and \
                text_of(i - 2) in (")", "const", "override", "noexcept"):
            continue  # a pure virtual function
        for new in integer_changes(t.text):
            if new.startswith("-") and code.text[t.start - 1:t.start] in ("-", "+"):
                new = "(" + new + ")"
            yield t.start, t.end, new
