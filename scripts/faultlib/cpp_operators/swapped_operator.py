"""`<` and `<=`, `>` and `>=`, `==` and `!=`, `&&` and `||` swapped."""

KIND = "operator"

SWAPS = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "==", "&&": "||",
         "||": "&&"}


def find(code):
    for i, t in code.each():
        if t.kind != "op" or t.text not in SWAPS:
            continue
        # Spaced both sides: a comparison or a logical operator, not a template's bracket nor a
        # reference.
        if t.text in ("==", "!=") or code.spaced(i):
            yield t.start, t.end, SWAPS[t.text]
