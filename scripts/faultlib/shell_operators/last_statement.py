"""The last command of a block replaced by `:` (which does nothing and succeeds): the command on
the line before `fi`, `else`, `elif`, `done` or a function's `}`, when it is a simple command (or
a pipeline or and-or list of them) alone on its line. `exit` and `return` are commands too: an
error branch that no longer ends is a fault the tests should see."""

KIND = "last-statement"

ENDS = {"fi", "else", "elif", "done", "}"}


def find(code):
    lines = list(code.lines())
    for (_, line), (_, following) in zip(lines, lines[1:]):
        if following[0].kind == "word" and following[0].text in ENDS and \
                code.simple_command(line):
            yield line[0].start, line[-1].end, ":"
