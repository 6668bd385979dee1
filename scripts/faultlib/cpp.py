"""C++ source as the operators read it: tokens without comments and preprocessor lines, the
partner of each bracket, and the tokens that hold no fault."""

import re

from .operators import Token

CPP_OPERATORS = sorted(
    "<<= >>= <=> ->* ... -> ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= :: .* ## "
    "{ } [ ] ( ) ; : , . ? ~ ! + - * / % ^ & | = < > #".split(),
    key=len, reverse=True)
CPP_IDENT = re.compile(r"[A-Za-z_]\w*")
CPP_NUMBER = re.compile(r"\.?[0-9](?:'[0-9A-Za-z_]|[eEpP][+-]|[0-9A-Za-z_.])*")
STRING_PREFIXES = {"u8", "u", "U", "L", "R", "u8R", "uR", "UR", "LR"}
# Words before a parenthesis that are no call.
KEYWORDS = {"if", "while", "for", "switch", "return", "sizeof", "alignof", "alignas", "decltype",
            "typeid", "catch", "static_assert", "noexcept", "requires", "operator", "new",
            "delete", "throw", "co_await", "co_return", "co_yield", "case", "default", "else",
            "do", "goto", "break", "continue", "const", "constexpr", "static", "auto"}


def skip_literal(text, start, quote):
    """The end of the string or character literal whose quote is at `quote` (a prefix, when
    there is one, starts at `start`), its user-defined suffix included."""
    n = len(text)
    if text[quote] == '"' and text[start:quote].endswith("R"):
        open_paren = text.find("(", quote)
        delimiter = ")" + text[quote + 1:open_paren] + '"'
        close = text.find(delimiter, open_paren)
        i = n if open_paren < 0 or close < 0 else close + len(delimiter)
    else:
        i = quote + 1
        while i < n and text[i] != text[quote] and text[i] != "\n":
            i += 2 if text[i] == "\\" else 1
        i = min(i + 1, n)
    m = CPP_IDENT.match(text, i)
    return m.end() if m else i


def cpp_tokens(text):
    """The tokens of C++ source text: identifiers, numbers, literals and operators, without
    comments and preprocessor lines."""
    tokens = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line_start = True
            i += 1
        elif c in " \t\r\f\v":
            i += 1
        elif c == "\\" and text.startswith("\n", i + 1):
            i += 2
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif c == "#" and line_start:
            while i < n and text[i] != "\n":
                if text.startswith("\\\n", i):
                    i += 2
                elif text.startswith("/*", i):
                    end = text.find("*/", i + 2)
                    i = n if end < 0 else end + 2
                elif text.startswith("//", i):
                    end = text.find("\n", i)
                    i = n if end < 0 else end
                else:
                    i += 1
        else:
            line_start = False
            m = CPP_IDENT.match(text, i)
            if m and m.group() in STRING_PREFIXES and m.end() < n and text[m.end()] in "\"'":
                end = skip_literal(text, i, m.end())
                tokens.append(Token("str", text[i:end], i, end))
                i = end
            elif m:
                tokens.append(Token("id", m.group(), i, m.end()))
                i = m.end()
            elif c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
                m = CPP_NUMBER.match(text, i)
                tokens.append(Token("num", m.group(), i, m.end()))
                i = m.end()
            elif c in "\"'":
                end = skip_literal(text, i, i)
                tokens.append(Token("str", text[i:end], i, end))
                i = end
            else:
                op = next((o for o in CPP_OPERATORS if text.startswith(o, i)), c)
                tokens.append(Token("op", op, i, i + len(op)))
                i += len(op)
    return tokens


def matching_brackets(tokens):
    """Index of the partner of each bracket token: (), [] and {}."""
    partner, stack = {}, []
    pairs = {")": "(", "]": "[", "}": "{"}
    for i, t in enumerate(tokens):
        if t.kind != "op":
            continue
        if t.text in "([{":
            stack.append(i)
        elif t.text in pairs:
            while stack and tokens[stack[-1]].text != pairs[t.text]:
                stack.pop()
            if stack:
                j = stack.pop()
                partner[i], partner[j] = j, i
    return partner


class Code:
    """A C++ file as the operators read it. `error_names` are the functions that src/ declares
    as returning an Error."""

    def __init__(self, text, error_names):
        self.text = text
        self.error_names = error_names
        self.tokens = cpp_tokens(text)
        self.partner = matching_brackets(self.tokens)
        self.skipped = self._skipped()

    def _skipped(self):
        """Tokens where no fault goes: log texts, compile-time checks, attributes, operator
        names."""
        skipped = set()
        for i, t in enumerate(self.tokens):
            if t.kind == "id" and t.text in ("PrintF", "SysLogF", "static_assert") and \
                    self.text_of(i + 1) == "(" and i + 1 in self.partner:
                skipped.update(range(i, self.partner[i + 1] + 1))
            elif t.text == "[" and self.text_of(i + 1) == "[" and i in self.partner:
                skipped.update(range(i, self.partner[i] + 1))
            elif t.text == "operator":
                skipped.add(i + 1)
        return skipped

    def each(self):
        """(index, token) of each token where a fault may go."""
        for i, t in enumerate(self.tokens):
            if i not in self.skipped:
                yield i, t

    def text_of(self, i):
        return self.tokens[i].text if 0 <= i < len(self.tokens) else ""

    def spaced(self, i):
        """Whether the token at i has a space on both sides: as clang-format lays code out, a
        comparison or a logical operator, not a template's bracket nor a reference."""
        t = self.tokens[i]
        return (t.start > 0 and self.text[t.start - 1].isspace() and t.end < len(self.text)
                and self.text[t.end].isspace())

    def statement_end(self, i):
        """Index of the `;` that ends the statement starting at i, or None."""
        tokens, partner = self.tokens, self.partner
        j = i
        while j < len(tokens):
            t = tokens[j].text
            if t in "([{" and j in partner:
                j = partner[j]
            elif t in ")]}":
                return None
            elif t == ";":
                return j
            j += 1
        return None

    def controlled(self, i):
        """Whether the statement at i runs only on a condition: the body of an `if`, `else`,
        loop or `switch`, braced or not."""
        tokens, partner = self.tokens, self.partner

        def is_control_paren(j):
            return tokens[j].text == ")" and j in partner and partner[j] > 0 and \
                tokens[partner[j] - 1].text in ("if", "for", "while", "switch")

        before = i - 1
        if before >= 0 and (is_control_paren(before) or tokens[before].text in ("else", "do")):
            return True
        j = i - 1
        while j >= 0:
            t = tokens[j].text
            if t in ")]}" and j in partner:
                j = partner[j] - 1
                continue
            if t == "{":
                opener = j - 1
                return opener >= 0 and (is_control_paren(opener) or
                                        tokens[opener].text in ("else", "do", ":"))
            j -= 1
        return False

    def call_name(self, p):
        """The index of the function's name when the `(` at p opens the arguments of a call (or
        of an object's construction), None otherwise."""
        if self.text_of(p) != "(" or p not in self.partner or p == 0:
            return None
        name = self.tokens[p - 1]
        if name.kind != "id" or name.text in KEYWORDS or self.text_of(p - 2) == "operator":
            return None
        return p - 1

    def arguments(self, p):
        """The arguments in the parentheses that open at p: (first, last) token indices of each,
        split at the commas outside brackets."""
        close = self.partner[p]
        found, first, j = [], p + 1, p + 1
        while j < close:
            t = self.tokens[j].text
            if t in "([{" and j in self.partner:
                j = self.partner[j]
            elif t == ",":
                found.append((first, j - 1))
                first = j + 1
            j += 1
        if first < close:
            found.append((first, close - 1))
        return found

    def block_rest(self, i):
        """The tokens after i up to the end of the braced block that holds it."""
        tokens, partner = self.tokens, self.partner
        j = i + 1
        while j < len(tokens):
            t = tokens[j].text
            if t in "([{" and j in partner:
                j = partner[j]
            elif t == "}":
                break
            j += 1
        return tokens[i + 1:j]
