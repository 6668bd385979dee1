"""A `!` dropped, with the space after it."""

KIND = "negation"


def find(code):
    for _, t in code.words():
        if t.text == "!":
            yield t.start, t.end + 1 if code.after(t) == " " else t.end, ""
