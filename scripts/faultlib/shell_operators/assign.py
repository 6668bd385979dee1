"""Text or counts that arrive in pieces assigned instead of added: `>>` to `>` (a file written
anew instead of appended to), `NAME="$NAME..."` without `$NAME`, `NAME=$((NAME + N))` to
`NAME=$((N))`."""

import re

KIND = "assign"


def find(code):
    for t in code.tokens:
        if t.kind == "op" and t.text == ">>":
            yield t.start, t.end, ">"
        elif t.kind == "other":
            m = re.match(r"([A-Za-z_]\w*)=", t.text)
            if not m:
                continue
            name = re.escape(m.group(1))
            # NAME=$((NAME + ...)) or $(($NAME + ...))
            added = re.match(r"[A-Za-z_]\w*=\$\(\(\s*\$?(?:%s|\{%s\})\s*\+\s*" % (name, name),
                             t.text)
            if added:
                yield t.start + len(m.group(0)) + 3, t.start + added.end(), ""
                continue
            # NAME=$NAME..., NAME="$NAME...", NAME=${NAME}...: the earlier text dropped.
            joined = re.match(r"[A-Za-z_]\w*=\"?(\$(?:%s(?!\w)|\{%s\}))(?=.)(?!\"$)" % (name, name),
                              t.text)
            if joined:
                yield t.start + joined.start(1), t.start + joined.end(1), ""
