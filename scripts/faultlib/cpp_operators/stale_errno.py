"""The errno of one step read after another: `[const] int NAME = errno;` (or `NAME = errno;`),
made right after the step that failed, moved past the statements that follow it up to the first
that makes a call, which may set errno again. Statements that use NAME, or that end the block
or leave it, are never passed."""

KIND = "errno"

# Statements the saved errno is never moved past.
LEAVING = {"return", "break", "continue", "goto", "throw", "case", "default", "else", "}", "{",
           "co_return"}


def saved_errno(code, s):
    """(name, index of the `;`) when the statement at s saves errno and nothing else, or None."""
    texts = []
    j = s
    while j < len(code.tokens) and code.tokens[j].text != ";" and len(texts) < 6:
        texts.append(code.tokens[j].text)
        j += 1
    if len(texts) < 3 or texts[-2:] != ["=", "errno"] or code.tokens[j - 3].kind != "id":
        return None
    head = texts[:-2]
    if head[0] == "const":
        head = head[1:]
    if len(head) == 2 and head[0] in ("int", "auto") or len(head) == 1 and head[0] != "errno":
        return head[-1], j
    return None


def statement(code, s):
    """The index of the last token of the statement that starts at s, or None when it is none
    the saved errno may pass: a simple statement, or an `if`, `for`, `while` or `switch` without
    an `else`."""
    tokens, partner = code.tokens, code.partner
    if s >= len(tokens) or tokens[s].text in LEAVING:
        return None
    if tokens[s].text in ("if", "for", "while", "switch"):
        if code.text_of(s + 1) != "(" or s + 1 not in partner:
            return None
        body = partner[s + 1] + 1
        if code.text_of(body) == "{" and body in partner:
            end = partner[body]
        else:
            if code.text_of(body) in LEAVING - {"return", "break", "continue", "throw"}:
                return None
            end = code.statement_end(body)
        if end is None or code.text_of(end + 1) == "else":
            return None
        return end
    return code.statement_end(s)


def makes_call(code, first, last):
    return any(code.call_name(j) is not None for j in range(first + 1, last + 1))


def find(code):
    tokens, text = code.tokens, code.text
    for s, t in code.each():
        if t.kind != "id" or code.text_of(s - 1) not in (";", "{", "}"):
            continue
        saved = saved_errno(code, s)
        if saved is None:
            continue
        name, end = saved
        first = end + 1
        last = None
        j = first
        for _ in range(3):
            stop = statement(code, j)
            if stop is None or any(tokens[k].kind == "id" and tokens[k].text == name
                                   for k in range(j, stop + 1)):
                break
            if makes_call(code, j, stop):
                last = stop
                break
            j = stop + 1
        if last is None:
            continue
        moved = text[tokens[first].start:tokens[last].end]
        between = text[tokens[end].end:tokens[first].start]
        own = text[t.start:tokens[end].end]
        yield t.start, tokens[last].end, moved + between + own
