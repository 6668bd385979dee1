"""A word swapped for its sibling: a test of a file for another (`[ -L "$f" ]` to `-e`, which a
link that leads nowhere fails), `-n` and `-z`, find's `-type l` for `-type f`, a message to
standard error sent to standard output (`>&2` to `>&1`) and back, and SIGTERM for SIGKILL (a
child that traps SIGTERM outlives it; SIGKILL cannot be trapped)."""

KIND = "sibling"

# The operators of test ([ ... ]) that take a file or a string.
TESTS = {"-e": "-f", "-f": "-e", "-d": "-e", "-L": "-e", "-h": "-e", "-x": "-e", "-s": "-e",
         "-n": "-z", "-z": "-n"}
# find's file types.
TYPES = {"l": "f", "f": "d", "d": "f"}
# Signals, by name anywhere (trap, kill), by number only after kill.
SIGNALS = {"TERM": "KILL", "KILL": "TERM", "SIGTERM": "SIGKILL", "SIGKILL": "SIGTERM",
           "-TERM": "-KILL", "-KILL": "-TERM"}
KILL_NUMBERS = {"-15": "-9", "-9": "-15"}


def find(code):
    for i, t in code.words():
        before = code.text_of(i - 1)
        tested = before in ("[", "test") or \
            (before == "!" and code.text_of(i - 2) in ("[", "test"))
        if tested and t.text in TESTS:
            yield t.start, t.end, TESTS[t.text]
        elif before == "-type" and t.text in TYPES:
            yield t.start, t.end, TYPES[t.text]
        elif before == ">&" and t.text in ("1", "2") and \
                not code.before(code.tokens[i - 1]).isdigit():
            # `>&2`, not `2>&1`: which stream a message goes to, not where errors are kept.
            yield t.start, t.end, "2" if t.text == "1" else "1"
        elif t.text in SIGNALS:
            yield t.start, t.end, SIGNALS[t.text]
        elif before == "kill" and t.text in KILL_NUMBERS:
            yield t.start, t.end, KILL_NUMBERS[t.text]
