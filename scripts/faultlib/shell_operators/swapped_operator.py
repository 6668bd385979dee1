"""`-eq` and `-ne`, `=` and `!=` swapped; `-lt` and `-le`, `-gt` and `-ge` swapped; `&&` and `||`
swapped."""

KIND = "operator"

SWAPS = {"-eq": "-ne", "-ne": "-eq", "-lt": "-le", "-le": "-lt", "-gt": "-ge", "-ge": "-gt",
         "=": "!=", "!=": "=", "&&": "||", "||": "&&"}


def find(code):
    for t in code.tokens:
        if (t.kind == "op" and t.text in ("&&", "||")) or \
                (t.kind == "word" and t.text in SWAPS):
            yield t.start, t.end, SWAPS[t.text]
