"""Two arguments of a call swapped, side by side and plainly of the same kind: two string
literals, two character literals, two integer literals, `true` and `false`, two constants of the
same family (`kOld`, `kNew`; `STDIN_FILENO`, `STDOUT_FILENO`), or two names that end in the same
word (`readEnd`, `writeEnd`; `path`, `oldPath`). The calls whose order does not matter (min, max,
swap) are left alone, and so are formats (a literal with `%` in it), whose arguments the
compiler checks."""

import re

from ..literals import integer_literal

KIND = "arguments"

COMMUTATIVE = {"min", "max", "swap", "hypot", "gcd", "lcm"}


def last_word(name):
    words = re.findall(r"[A-Z]?[a-z0-9]+|[A-Z]+(?![a-z])", name.strip("_"))
    return words[-1].lower() if words else None


def kind(token):
    """The kinds of a one-token argument, none when they cannot be told from the token. Two
    arguments are of the same kind when they share one."""
    text = token.text
    if token.kind == "str":
        if "%" in text:
            return set()  # a format, which the compiler checks against its arguments
        quote = re.search("[\"']", text)
        return {"literal " + text[:quote.end()]}
    if token.kind == "num":
        parsed = integer_literal(text)
        return {"integer " + parsed[4].lower()} if parsed else set()
    if token.kind != "id":
        return set()
    if text in ("true", "false"):
        return {"boolean"}
    if re.fullmatch(r"k[A-Z]\w*", text):
        return {"constant"}
    if re.fullmatch(r"[A-Z][A-Z0-9]*(_[A-Z0-9]+)+", text):
        words = text.split("_")
        return {"macro " + words[0], "macro _" + words[-1]}
    if re.fullmatch(r"[a-z]\w*", text):
        return {"name " + last_word(text)}
    return set()


def find(code):
    tokens = code.tokens
    for p, t in code.each():
        name = code.call_name(p)
        if name is None or tokens[name].text in COMMUTATIVE:
            continue
        arguments = code.arguments(p)
        for (a, a_last), (b, b_last) in zip(arguments, arguments[1:]):
            if a != a_last or b != b_last:
                continue
            first, second = tokens[a], tokens[b]
            if first.text == second.text or not kind(first) & kind(second):
                continue
            yield first.start, second.end, \
                second.text + code.text[first.end:second.start] + first.text
