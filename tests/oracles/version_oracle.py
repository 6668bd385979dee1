#!/usr/bin/env python3
"""The version oracle: a second comparer of version texts, written here from the grammar and the
order alone, against the tool's Compare (src/version-manager) on random pairs of texts. Most pairs
are near each other (one number, one part of the pre-release, the build metadata changed, zeros
added or dropped), where the order has the most to decide; the rest are apart, or broken.

Usage: version_oracle.py DRIVER [--seed N] [--count N] [--case N]"""

import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle import Oracle, field  # noqa: E402

# The grammar, verbatim. fullmatch makes it take the whole text: its "$" alone would also match
# before a final newline.
GRAMMAR = re.compile(
    rb"^v?([0-9]+(\.[0-9]+)*?)(-([0-9]+[0-9A-Za-z\-~]*(\.[0-9A-Za-z\-~]+)*)|"
    rb"(-?([A-Za-z\-~]+[0-9A-Za-z\-~]*(\.[0-9A-Za-z\-~]+)*)))?"
    rb"(\+([0-9A-Za-z\-~]+(\.[0-9A-Za-z\-~]+)*))??$")

INT64_MIN = -(1 << 63)
INT64_MAX = (1 << 63) - 1


class VersionError(Exception):
    def __init__(self, kind, text):
        super().__init__(kind, text)
        self.kind = kind  # "malformed", or "range" with the number that is too large
        self.text = text


def parse(text):
    """(release, pre-release, metadata), the release padded with zeros to three numbers."""
    match = GRAMMAR.fullmatch(text)
    if not match:
        raise VersionError("malformed", text)
    release = []
    for digits in match.group(1).split(b"."):
        if int(digits) > INT64_MAX:
            raise VersionError("range", digits)
        release.append(int(digits))
    release += [0] * (3 - len(release))
    return release, match.group(7) or match.group(4) or b"", match.group(10) or b""


def canonical(version):
    release, pre, meta = version
    text = b".".join(b"%d" % n for n in release)
    if pre:
        text += b"-" + pre
    if meta:
        text += b"+" + meta
    return text


def numeric(part):
    """The value of a part that reads as a signed 64-bit decimal ("-" and digits; the grammar
    lets no "+" into a pre-release), else None."""
    if re.fullmatch(rb"-?[0-9]+", part) and INT64_MIN <= int(part) <= INT64_MAX:
        return int(part)
    return None


def sign(a, b):
    return -1 if a < b else 1


def compare_releases(a, b):
    for k in range(max(len(a), len(b))):
        if k < len(a) and k < len(b):
            if a[k] != b[k]:
                return sign(a[k], b[k])
            continue
        rest = a[k:] if k < len(a) else b[k:]
        if all(n == 0 for n in rest):
            return 0
        return 1 if len(a) > len(b) else -1
    return 0


def compare_pre_releases(a, b):
    if a == b:
        return 0
    a_parts, b_parts = a.split(b"."), b.split(b".")
    for k in range(max(len(a_parts), len(b_parts))):
        pa = a_parts[k] if k < len(a_parts) else b""
        pb = b_parts[k] if k < len(b_parts) else b""
        if pa == pb:
            continue
        na, nb = numeric(pa), numeric(pb)
        if pa == b"":
            return -1 if nb is not None else 1
        if pb == b"":
            return 1 if na is not None else -1
        if na is not None and nb is not None:
            # Parts that differ as text but not as numbers ("01" and "1", "-0" and "0"): neither
            # number is the smaller, so this position decides nothing and the next one does (and
            # when none does, the result is 0).
            if na != nb:
                return sign(na, nb)
            continue
        if na is not None:
            return -1
        if nb is not None:
            return 1
        return 1 if pa > pb else -1  # bytes compare byte by byte
    return 0


def compare(a, b):
    va, vb = parse(a), parse(b)
    if canonical(va) == canonical(vb):
        return 0
    if va[0] != vb[0]:
        return compare_releases(va[0], vb[0])
    if not va[1] and not vb[1]:
        return 0
    if not va[1]:
        return 1
    if not vb[1]:
        return -1
    return compare_pre_releases(va[1], vb[1])


# The generator. Texts are bytes: the tool takes any.
LETTERS = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
PIECE = b"0123456789" + LETTERS + b"-~"
# What breaks a text: characters outside the grammar, and its own separators out of place.
BREAKERS = [b" ", b".", b"..", b"+", b"-", b"v", b"V", b"_", b"\n", b"\x00", b"\xc3\xa9", b"\t",
            b"++", b"+.", b".-", b"a.", b"\xff"]
LARGE = [b"9223372036854775807", b"9223372036854775808", b"18446744073709551615",
         b"18446744073709551616", b"99999999999999999999", b"0000000000000000000000000000001",
         b"09223372036854775807"]


def number(rng):
    roll = rng.random()
    if roll < 0.55:
        return b"%d" % rng.randrange(0, 12)
    if roll < 0.7:
        return b"0" * rng.randrange(1, 4) + b"%d" % rng.randrange(0, 30)
    if roll < 0.97:
        return b"%d" % rng.randrange(0, 10 ** rng.randrange(1, 20))
    return rng.choice(LARGE)


def word(rng):
    roll = rng.random()
    if roll < 0.3:
        return rng.choice([b"alpha", b"beta", b"rc", b"a", b"b", b"A", b"Z", b"z", b"-", b"~",
                           b"--", b"~1", b"-a", b"a-", b"pre"])
    if roll < 0.5:  # a digit first, then something else: a word
        return number(rng)[:3] + bytes([rng.choice(LETTERS + b"-~")])
    return bytes(rng.choice(PIECE) for _ in range(rng.randrange(1, 6)))


def part(rng):
    roll = rng.random()
    if roll < 0.45:
        return number(rng)
    if roll < 0.55:
        return b"-" + number(rng)  # numeric all the same: a signed decimal
    return word(rng)


def pre_release(rng):
    parts = b".".join(part(rng) for _ in range(rng.choice([1, 1, 2, 2, 3, 4])))
    roll = rng.random()
    if roll < 0.7:
        return b"-" + parts
    if roll < 0.8:
        return rng.choice([b"-", b"--", b"-~", b"-.x", b"-.1"])
    return word(rng) + (b"." + parts if rng.random() < 0.5 else b"")  # no "-" before a word


def version(rng):
    text = b"v" if rng.random() < 0.15 else b""
    text += b".".join(number(rng) for _ in range(rng.choice([1, 2, 2, 3, 3, 3, 4, 5])))
    if rng.random() < 0.55:
        text += pre_release(rng)
    if rng.random() < 0.25:
        text += b"+" + b".".join(part(rng) for _ in range(rng.randrange(1, 3)))
    if rng.random() < 0.08:
        text = broken(rng, text)
    return text


def broken(rng, text):
    at = rng.randrange(0, len(text) + 1)
    cut = rng.choice([0, 0, 1])
    return text[:at] + rng.choice(BREAKERS) + text[at + cut:]


def neighbour(rng, text):
    """A text near the given one: one to three small changes, most often to one that parses."""
    for _ in range(rng.choice([1, 1, 2, 3])):
        text = changed(rng, text)
    return text


def changed(rng, text):
    roll = rng.random()
    if roll < 0.05:
        return text
    if roll < 0.15:
        return broken(rng, text)
    match = GRAMMAR.fullmatch(text)
    if not match:
        return version(rng)
    release = match.group(1).split(b".")
    pre = match.group(7) or match.group(4) or b""
    meta = match.group(10) or b""
    dash = b"-" if match.group(4) is not None or (match.group(6) or b"").startswith(b"-") else b""
    roll = rng.random()
    if roll < 0.2:
        k = rng.randrange(len(release))
        release[k] = rng.choice([number(rng), b"0" + release[k], b"%d" % (int(release[k]) + 1)])
    elif roll < 0.3:
        release += [b"0"] * rng.randrange(1, 3) if rng.random() < 0.6 else [number(rng)]
    elif roll < 0.35 and len(release) > 1:
        release.pop()
    elif roll < 0.65 and pre:
        parts = pre.split(b".")
        k = rng.randrange(len(parts) + 1)
        if k == len(parts):
            parts.append(part(rng))
        elif rng.random() < 0.3 and len(parts) > 1:
            parts.pop(k)
        elif numeric(parts[k]) is not None and rng.random() < 0.5:
            parts[k] = rng.choice([b"0" + parts[k], b"%d" % (numeric(parts[k]) + 1),
                                   b"%d" % (numeric(parts[k]) - 1)])
        else:
            parts[k] = part(rng)
        pre = b".".join(parts)
        if not dash and not re.match(rb"[A-Za-z\-~]", pre):
            dash = b"-"
    elif roll < 0.75:
        pre = b"" if pre else pre_release(rng).lstrip(b"-") or b"-"
        dash = b"-"
    elif roll < 0.85:
        meta = b"" if meta else b"build.%d" % rng.randrange(10)
    else:
        dash = b"-" if not dash else b""  # "14.4beta" and "14.4-beta"
    out = (b"v" if text.startswith(b"v") and rng.random() < 0.8 else b"") + b".".join(release)
    if pre:
        out += dash + pre
    if meta:
        out += b"+" + meta
    return out


def expected(a, b):
    try:
        return {"result": compare(a, b)}
    except VersionError as err:
        return {"error": err}


def agrees(want, got):
    if "result" in want:
        return got == want
    if "error" not in got:
        return False
    message = bytes.fromhex(got["error"])
    err = want["error"]
    if err.kind == "malformed":
        return message == b"Malformed version: " + err.text
    # The wording after the prefix is the tool's own; it names the number.
    return message.startswith(b"Error parsing version: ") and err.text in message


def show(answer):
    if "error" in answer and isinstance(answer["error"], str):
        return "error " + repr(bytes.fromhex(answer["error"]))
    if "error" in answer:
        err = answer["error"]
        return ("error Malformed version: " if err.kind == "malformed" else
                "error Error parsing version: ... ") + repr(err.text)
    return "result %d" % answer["result"]


def main():
    oracle = Oracle("version", "pairs of versions", seed=20240531, count=20000)
    pairs = []
    for case in oracle.cases:
        rng = oracle.rng(case)
        a = version(rng)
        b = neighbour(rng, a) if rng.random() < 0.75 else version(rng)
        if rng.random() < 0.5:
            a, b = b, a
        pairs.append((case, a, b))
    answers = oracle.ask([field(a) + field(b) for _, a, b in pairs])
    tally = {}
    for (case, a, b), got in zip(pairs, answers):
        want = expected(a, b)
        kind = want["error"].kind if "error" in want else "%d" % want["result"]
        tally[kind] = tally.get(kind, 0) + 1
        if oracle.args.case is not None:
            print(f"a = {a!r}\nb = {b!r}\nexpected {show(want)}, the tool: {show(got)}")
        if not agrees(want, got):
            oracle.disagree(case, f"Compare({a!r}, {b!r}): expected {show(want)}, "
                                  f"the tool gives {show(got)}")
    print("expected: " + ", ".join(f"{kind} {n}" for kind, n in sorted(tally.items())))
    oracle.finish()


if __name__ == "__main__":
    main()
