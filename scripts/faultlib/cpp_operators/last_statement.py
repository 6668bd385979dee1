"""The last statement of a block dropped: a call or an assignment that ends the body of a
function, a lambda, a condition or a loop (`fd.Reset(); unlink(path); }` without the unlink).

Only a statement that plainly is one: it starts with a name, or a chain of them (`a.b->c`,
`std::x`), followed by its arguments, an assignment or `++`/`--`. Never a declaration (dropping
one leaves a name unused), nor `return`, `break` or another jump (the fault `return` drops the
returns that matter)."""

from ..cpp import KEYWORDS

KIND = "last-statement"

# What stands before the `{` of a block of statements.
OPENERS = {")", "]", "else", "do", "try", "const", "noexcept", "override", "final", "mutable"}
ASSIGNMENTS = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "++", "--"}
NOT_STATEMENTS = {"return", "break", "continue", "goto", "throw", "co_return", "co_yield", "case",
                  "default", "static_assert", "using", "typedef", "delete", "else", "do"}


def plain_statement(code, s, end):
    """Whether the tokens from s to end (the `;`) are a call, an assignment or an increment."""
    tokens = code.tokens
    if tokens[s].kind != "id" or tokens[s].text in NOT_STATEMENTS | KEYWORDS:
        return False
    j = s
    while code.text_of(j + 1) in ("::", ".", "->") and j + 2 < end and \
            tokens[j + 2].kind == "id":
        j += 2
    following = code.text_of(j + 1)
    if following == "(" and j + 1 in code.partner:
        return code.partner[j + 1] < end
    if following == "[" and j + 1 in code.partner:
        following = code.text_of(code.partner[j + 1] + 1)
    return following in ASSIGNMENTS


def find(code):
    tokens, partner = code.tokens, code.partner
    for c, t in code.each():
        if t.text != "}" or t.kind != "op" or c not in partner:
            continue
        o = partner[c]
        if code.text_of(o - 1) not in OPENERS or code.text_of(c - 1) != ";" or c - 1 == o:
            continue
        if code.text_of(o - 1) == ")" and code.text_of(partner.get(o - 1, 0) - 1) == "requires":
            continue  # the requirements of a requires-expression
        # Back from the last `;` to the end of the statement before it, over brackets.
        j = c - 2
        while j > o:
            u = tokens[j].text
            if u in (")", "]") and j in partner:
                j = partner[j] - 1
            elif u in (";", "{", "}", ":"):
                break
            else:
                j -= 1
        if j < o or (tokens[j].text in ("}", ":") and j != o):
            continue  # a block or a lambda inside it, or a label: not plainly one statement
        s = j + 1
        if s < c - 1 and plain_statement(code, s, c - 1):
            yield tokens[s].start, tokens[c - 1].end, ""
