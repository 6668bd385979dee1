"""A `!` dropped."""

KIND = "negation"


def find(code):
    for _, t in code.each():
        if t.kind == "op" and t.text == "!":
            yield t.start, t.end, ""
