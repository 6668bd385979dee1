"""The status of one command read after another's: `NAME=$?` alone on its line, made right
after the command whose status it keeps, moved after the simple command on the next line (when
that one does not use NAME), which leaves NAME that command's status."""

import re

KIND = "status"


def find(code):
    lines = list(code.lines())
    for (_, line), (_, following) in zip(lines, lines[1:]):
        if len(line) != 1 or not re.fullmatch(r"[A-Za-z_]\w*=\$\?", line[0].text):
            continue
        name = line[0].text.split("=")[0]
        if not code.simple_command(following):
            continue
        moved = code.text[following[0].start:following[-1].end]
        if re.search(r"\$\{?%s(?!\w)" % re.escape(name), moved):
            continue
        saved = line[0]
        yield saved.start, following[-1].end, \
            moved + code.text[saved.end:following[0].start] + saved.text
