"""`true` and `false` swapped."""

KIND = "boolean"


def find(code):
    for _, t in code.each():
        if t.kind == "id" and t.text in ("true", "false"):
            yield t.start, t.end, "false" if t.text == "true" else "true"
