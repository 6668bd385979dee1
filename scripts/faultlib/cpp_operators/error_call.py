"""The error of a call that returns an `Error` dropped: in `NAME = CALL(...)` the call is made,
success is kept."""

KIND = "error-call"


def find(code):
    tokens, partner, text = code.tokens, code.partner, code.text
    for i, t in code.each():
        if not (t.kind == "id" and t.text in code.error_names and code.text_of(i + 1) == "(" and
                i + 1 in partner):
            continue
        start = i
        while start >= 2 and tokens[start - 1].text in (".", "->", "::") and \
                tokens[start - 2].kind == "id":
            start -= 2
        close = partner[i + 1]
        if start < 2 or tokens[start - 1].text != "=" or tokens[start - 2].kind != "id":
            continue
        if close + 1 >= len(tokens) or tokens[close + 1].text not in (";", ")"):
            continue
        name = tokens[start - 2].text
        if not any(r.kind == "id" and r.text == name for r in code.block_rest(close)):
            continue  # an error that is ignored anyway
        call = text[tokens[start].start:tokens[close].end]
        yield tokens[start].start, tokens[close].end, "((void)" + call + ", Error())"
