"""`exit N` and `return N` ending in 0 instead."""

KIND = "exit"
# `exit 1` ending in 0 is also 1 one less: this operator names it.
PRECEDENCE = 1


def find(code):
    for i, t in code.numbers():
        if code.text_of(i - 1) in ("exit", "return") and t.text != "0":
            yield t.start, t.end, "0"
