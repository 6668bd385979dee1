"""Shell scripts as the operators read them: words and operators, without comments, quotes and
here-documents."""

import re

from .operators import Token

# Words that start or end a compound command, or stand in one.
KEYWORDS = {"if", "then", "else", "elif", "fi", "do", "done", "while", "until", "for", "case",
            "esac", "in", "{", "}", "!", "function", "select"}


def shell_words(text):
    """Code tokens of a POSIX shell script: words ("word"), operators ("op") and line ends,
    with comments, quotes and here-documents skipped. A word with quotes or expansions in it
    is "other"; the commands in $(...) inside it are tokens again."""
    tokens = []
    heredocs = []  # (delimiter, whether tabs before it go) of the here-documents to skip
    n = len(text)

    def word_at(i):
        start = i
        plain = True
        while i < n:
            c = text[i]
            if c in " \t\n;&|()<>":
                break
            if c == "\\":
                plain = False
                i += 2
            elif c == "'":
                plain = False
                end = text.find("'", i + 1)
                i = n if end < 0 else end + 1
            elif c == '"':
                plain = False
                i = double_quoted(i + 1)
            elif c == "`":
                plain = False
                end = text.find("`", i + 1)
                i = n if end < 0 else end + 1
            elif c == "$" and text.startswith("$((", i):
                plain = False
                i = balanced(i + 1, "(", ")")
            elif c == "$" and text.startswith("$(", i):
                plain = False
                i = scan(i + 2, inside=True)
            elif c == "$" and text.startswith("${", i):
                plain = False
                i = balanced(i + 1, "{", "}")
            else:
                if c == "$":
                    plain = False
                i += 1
        return start, i, plain

    def balanced(i, opening, closing):
        depth = 0
        while i < n:
            if text[i] == opening:
                depth += 1
            elif text[i] == closing:
                depth -= 1
                if depth == 0:
                    return i + 1
            i += 1
        return n

    def double_quoted(i):
        while i < n and text[i] != '"':
            if text[i] == "\\":
                i += 2
            elif text.startswith("$((", i):
                i = balanced(i + 1, "(", ")")
            elif text.startswith("$(", i):
                i = scan(i + 2, inside=True)
            else:
                i += 1
        return min(i + 1, n)

    def scan(i, inside=False):
        # Commands up to the end, or up to the parenthesis that closes $( when inside one.
        depth = 0
        at_word_start = True
        while i < n:
            c = text[i]
            if c == "\n":
                tokens.append(Token("op", "\n", i, i + 1))
                i += 1
                while heredocs:
                    delimiter, strip_tabs = heredocs.pop(0)
                    while i < n:
                        end = text.find("\n", i)
                        end = n if end < 0 else end
                        line = text[i:end]
                        i = min(end + 1, n)
                        if (line.lstrip("\t") if strip_tabs else line) == delimiter:
                            break
                at_word_start = True
            elif c in " \t":
                i += 1
                at_word_start = True
            elif c == "\\" and text.startswith("\n", i + 1):
                i += 2
            elif c == "#" and at_word_start:
                end = text.find("\n", i)
                i = n if end < 0 else end
            elif text.startswith("<<", i) and not text.startswith("<<<", i):
                j = i + 2
                strip_tabs = text.startswith("-", j)
                j += 1 if strip_tabs else 0
                while j < n and text[j] in " \t":
                    j += 1
                start, end, _ = word_at(j)
                heredocs.append((re.sub(r"[\"'\\]", "", text[start:end]), strip_tabs))
                tokens.append(Token("op", "<<", i, i + 2))
                i = end
                at_word_start = False
            elif c in ";&|()<>":
                if c == "(":
                    depth += 1
                elif c == ")":
                    if inside and depth == 0:
                        return i + 1
                    depth -= 1
                op = text[i:i + 2] if text[i:i + 2] in ("&&", "||", ";;", ">>", ">&", "<&") \
                    else c
                tokens.append(Token("op", op, i, i + len(op)))
                i += len(op)
                at_word_start = True
            else:
                start, end, plain = word_at(i)
                tokens.append(Token("word" if plain else "other", text[start:end], start, end))
                i = end
                at_word_start = False
        return n

    scan(0)
    tokens.sort(key=lambda t: t.start)
    return tokens


class Code:
    """A shell script as the operators read it."""

    def __init__(self, text):
        self.text = text
        self.tokens = shell_words(text)

    def words(self):
        """(index, token) of each plain word: no quotes nor expansions in it."""
        for i, t in enumerate(self.tokens):
            if t.kind == "word":
                yield i, t

    def numbers(self):
        """(index, token) of each word that is a number standing alone as an argument: not the
        number of a redirection (2>&1)."""
        for i, t in self.words():
            if re.fullmatch(r"[0-9]+", t.text) and self.before(t) in (" ", "\t", "") and \
                    self.after(t) not in ("<", ">", "&"):
                yield i, t

    def lines(self):
        """The tokens of each line of code, between line ends, with the index of the first."""
        line, first = [], 0
        for i, t in enumerate(self.tokens):
            if t.kind == "op" and t.text == "\n":
                if line:
                    yield first, line
                line, first = [], i + 1
            else:
                line.append(t)
        if line:
            yield first, line

    def simple_command(self, line):
        """Whether the tokens of a line are one simple command, or a pipeline or and-or list of
        them, all on that line: no compound command, no `;`, no here-document."""
        if line[0].text in KEYWORDS or "\n" in self.text[line[0].start:line[-1].end]:
            return False
        return all(t.kind != "op" or t.text in ("|", "&&", "||", ">", ">>", "<", ">&", "<&")
                   for t in line)

    def text_of(self, i):
        return self.tokens[i].text if 0 <= i < len(self.tokens) else ""

    def before(self, t):
        """The character before the token, "" at the start."""
        return self.text[t.start - 1:t.start]

    def after(self, t):
        """The character after the token, "" at the end."""
        return self.text[t.end:t.end + 1]
