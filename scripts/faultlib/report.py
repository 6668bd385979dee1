"""What the run says as it goes on, and the report: the survivors and the score."""

import os
import re
import sys


def say(message):
    print("faults: " + message, file=sys.stderr, flush=True)


def one_line(text):
    """Lines joined into one: a line break after an opening bracket goes, any other space
    becomes one."""
    return re.sub(r"\s+", " ", re.sub(r"([(\[{])\s*\n\s*", r"\1", text.strip()))


def diff_line(fault, text):
    """path:line: - old / + new, the whole lines the fault touches, each on one line."""
    line_start = text.rfind("\n", 0, fault.start) + 1
    line_end = text.find("\n", fault.end)
    line_end = len(text) if line_end < 0 else line_end
    old = text[line_start:line_end]
    new = text[line_start:fault.start] + fault.new + text[fault.end:line_end]
    return "%s:%d: - %s / + %s" % (fault.path, fault.line, one_line(old), one_line(new))


class Report:
    def __init__(self, path, header):
        self.path = path
        with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(header + "\n")

    def add(self, line):
        with open(self.path, "a", encoding="utf-8", errors="surrogateescape") as f:
            f.write(line + "\n")


def duration(seconds):
    seconds = int(round(seconds))
    return "%d min %d s" % divmod(seconds, 60) if seconds >= 60 else "%d s" % seconds


def summary(results, elapsed, seed):
    """The survivors, one line each, then the score per folder and in all."""
    lines = [diff for _, outcome, diff in results if outcome.status == "survived"]
    folders = {}
    for fault, outcome, _ in results:
        counts = folders.setdefault(os.path.dirname(fault.path), [0, 0, 0])
        counts[{"caught": 0, "survived": 1, "uncompiled": 2}[outcome.status]] += 1
    if len(folders) > 1:
        lines.append("per folder: " + ", ".join(
            "%s %d/%d" % (folder, c[0], c[0] + c[1]) for folder, c in sorted(folders.items())))
    caught = sum(c[0] for c in folders.values())
    compiled = caught + sum(c[1] for c in folders.values())
    uncompiled = sum(c[2] for c in folders.values())
    percent = " (%d%%)" % (100 * caught // compiled) if compiled else ""
    lines.append("caught %d / %d planted that compiled%s; %d did not compile; seed %d, "
                 "%d faults in %s" % (caught, compiled, percent, uncompiled, seed, len(results),
                                      duration(elapsed)))
    return lines
