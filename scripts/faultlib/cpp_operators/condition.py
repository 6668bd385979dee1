"""The condition of an `if` forced true or false, that of a `while` forced false (forced true it
would mostly hang). A declaration or an init-statement in it stays, with the forced value after
it."""

KIND = "condition"
# `if (false)` forced true is also `false` swapped: the forced condition names it.
PRECEDENCE = 1


def find(code):
    tokens, partner = code.tokens, code.partner
    for i, t in code.each():
        if not (t.kind == "id" and t.text in ("if", "while") and code.text_of(i + 1) == "(" and
                i + 1 in partner):
            continue
        open_paren, close_paren = i + 1, partner[i + 1]
        inner = range(open_paren + 1, close_paren)
        if not inner:
            continue
        top, depth = [], 0
        for j in inner:
            inner_text = tokens[j].text
            if inner_text in "([{":
                depth += 1
            elif inner_text in ")]}":
                depth -= 1
            elif depth == 0 and inner_text in (";", "="):
                top.append((j, inner_text))
        semicolons = [j for j, s in top if s == ";"]
        assigned = [j for j, s in top if s == "=" and (not semicolons or j > semicolons[-1])]
        start = tokens[open_paren + 1].start
        end = tokens[close_paren - 1].end
        if (semicolons and assigned) or (t.text == "while" and (semicolons or assigned)):
            continue
        if assigned:
            keep = code.text[start:end] + "; "
        elif semicolons:
            keep = code.text[start:tokens[semicolons[-1]].end] + " "
        else:
            keep = ""
        for value in ("true", "false") if t.text == "if" else ("false",):
            yield start, end, keep + value
