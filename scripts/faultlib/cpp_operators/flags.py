"""One operand of a chain of flags dropped: `O_RDONLY | O_NOFOLLOW | O_CLOEXEC` without
`O_NOFOLLOW`, `S_IWGRP | S_IWOTH` without either.

A chain is two or more names (`O_CLOEXEC`, `Mode::Read`) joined by `|` and standing alone: as
an argument, an initializer, in parentheses or after `return`; never an operand of a larger
expression, whose precedence would change what was dropped. O_RDONLY, which is 0, is never
dropped: without it the chain is the same."""

KIND = "flags"

BEFORE = {"(", ",", "=", "|=", "{", "return", "?", ":"}
AFTER = {")", ",", ";", "}", "?", ":"}
ZERO = {"O_RDONLY"}


def name_end(code, i):
    """The index of the last token of the qualified name (`a::b::C`) that starts at i, or None
    when no name starts there."""
    if code.tokens[i].kind != "id":
        return None
    while code.text_of(i + 1) == "::" and i + 2 < len(code.tokens) and \
            code.tokens[i + 2].kind == "id":
        i += 2
    return i


def find(code):
    tokens = code.tokens
    seen = set()
    for i, t in code.each():
        if not (t.kind == "op" and t.text == "|" and code.spaced(i)) or i in seen:
            continue
        # The chain's first operand: a qualified name before this `|`.
        first = i - 1
        while first >= 2 and tokens[first - 1].text == "::" and tokens[first - 2].kind == "id":
            first -= 2
        if first < 0 or name_end(code, first) != i - 1:
            continue
        operands = [(first, i - 1)]
        j = i
        while code.text_of(j) == "|" and j + 1 < len(tokens):
            seen.add(j)
            last = name_end(code, j + 1)
            if last is None:
                break
            operands.append((j + 1, last))
            j = last + 1
        if code.text_of(j) == "|" or code.text_of(first - 1) not in BEFORE or \
                code.text_of(j) not in AFTER or any(k in code.skipped for k in range(first, j)):
            continue
        for k, (start, end) in enumerate(operands):
            if code.text[tokens[start].start:tokens[end].end] in ZERO:
                continue
            if k == 0:
                yield tokens[start].start, tokens[operands[1][0]].start, ""
            else:
                yield tokens[operands[k - 1][1]].end, tokens[end].end, ""
