"""Text or bits that arrive in pieces assigned instead of added: `+=` and `|=` to `=`,
`.append(` to `.assign(` (which std::string takes with the same arguments)."""

KIND = "assign"


def find(code):
    for i, t in code.each():
        if t.kind == "op" and t.text in ("+=", "|="):
            yield t.start, t.end, "="
        elif t.kind == "id" and t.text == "append" and code.text_of(i - 1) in (".", "->") and \
                code.text_of(i + 1) == "(":
            yield t.start, t.end, "assign"
