"""An early `return` of an error dropped: `return ERROR;` in the body of a condition, a loop or a
`switch`."""

import re

KIND = "return"

ERRORISH = re.compile(r"err|fail|fault", re.IGNORECASE)


def find(code):
    tokens = code.tokens
    for i, t in code.each():
        if not (t.kind == "id" and t.text == "return"):
            continue
        end = code.statement_end(i + 1)
        if end is None or end == i + 1 or not code.controlled(i):
            continue
        returned = tokens[i + 1:end]
        if any(r.kind == "id" and (ERRORISH.search(r.text) or r.text in code.error_names)
               for r in returned):
            yield tokens[i].start, tokens[end].end, "{}"
