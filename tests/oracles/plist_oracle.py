#!/usr/bin/env python3
"""The property-list oracle: Python's plistlib against the tool's XML and binary readers
(src/plist-manager) on random documents.

Each document is a random tree (nested dictionaries and arrays, every value type, keys and
strings with characters from every plane of Unicode, long texts, containers shared between
places), written by plistlib as a binary or XML property list, or by this script's own XML
writer, which uses what plistlib never writes: character and entity references, CDATA sections,
comments and processing instructions, other encodings (UTF-16, ISO 8859-1), no declaration or no
<plist> element, a key that repeats, integers in hexadecimal, other layouts. What a document holds
is what plistlib reads back from it; the tool's reader is asked for every key of the root
dictionary (and for keys it lacks: keys of nested dictionaries, near misses) and must find each
one with what stands under it: its type, and a boolean's, an integer's or a UID's value, a
string's text, a date's second, and the same of everything in an array or a dictionary (reals and
data by their type alone). That is all a reader hands over (plist-manager/binding.hpp): it checks
the rest of the document but keeps nothing else.

Where the two differ by design, the document is expected to be refused whatever plistlib says
(see refused_by_design). The generator leaves out what plistlib cannot write or read:
old-style text property lists (plistlib has no such format), strings with unpaired UTF-16
surrogates (plistlib can encode none; the tool reads a key that holds one with U+FFFD in its
place), control characters in XML (XML 1.0 has no such characters; plistlib refuses to write
them, while binary documents hold them), and integers that plistlib's XML reader takes but its
writer never writes ("+5", " 5", "1_000", "-0x10").

Usage: plist_oracle.py DRIVER [--seed N] [--count N] [--case N]"""

import base64
import calendar
import datetime as dt
import math
import os
import plistlib
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle import Oracle, field  # noqa: E402

INT64_MIN = -(1 << 63)
INT64_MAX = (1 << 63) - 1
MAX_NESTING = 128  # plist::kMaxNesting


# Characters. Each category is a pool of code points drawn once per run; texts draw from the
# pools by weight.

def pools(rng):
    def draw(low, high, count):
        return [chr(rng.randrange(low, high + 1)) for _ in range(count)]
    bmp = [c for c in draw(0xA0, 0xFFFD, 400) if not 0xD800 <= ord(c) <= 0xDFFF]
    common = {
        "ascii": [chr(c) for c in range(0x20, 0x7F)] * 4,
        "markup": list("&<>\"';]") * 6,
        "space": ["\t", "\n", "\r", " "] * 3,
        "bmp": bmp,
        "astral": draw(0x10000, 0x10FFFF, 150) + draw(0x1F300, 0x1FAFF, 50),
        "edge": ["\u0085", "\u00a0", "\u2028", "\ufeff", "\ufffd", "\ue000", "\U0010fffd",
                 "\U00010000", "\u007f", "\u0080", "\u009f"] * 2,
    }
    # XML has no character below U+0020 but tab, line feed and carriage return, and no U+FFFE or
    # U+FFFF; binary documents hold any.
    binary = common | {"control": [chr(c) for c in range(0x20)] + ["\ufffe", "\uffff"]}
    return {"xml": sum(common.values(), []), "binary": sum(binary.values(), [])}


def text(rng, alphabet, length):
    return "".join(rng.choices(alphabet, k=length))


def length(rng):
    return rng.randrange(0, 16) if rng.random() < 0.85 else rng.randrange(16, 300)


# The trees.

INTEGERS = [0, 1, -1, 127, 128, 255, 256, 65535, 65536, 2**31 - 1, 2**31, 2**32 - 1, 2**32,
            2**53 + 1, INT64_MAX, INT64_MIN, INT64_MIN + 1, -256, -65536]
REALS = [0.0, -0.0, 1.5, 0.1, 1e16, 1e-5, 5e-324, 1.7976931348623157e308, math.inf, -math.inf,
         math.nan, 123456789.0, -2.5]


class Generator:
    def __init__(self, rng, alphabet, binary):
        self.rng = rng
        self.alphabet = alphabet
        self.binary = binary
        self.keys = [self.key() for _ in range(rng.randrange(1, 12))]
        self.shared = []  # finished containers that may appear again
        self.budget = rng.choice([10, 30, 60, 60, 200])

    def key(self):
        rng = self.rng
        roll = rng.random()
        if roll < 0.3:
            return rng.choice(["MaxSize", "Enabled", "Interval", "a", "", "key", "Key", "keys"])
        return text(rng, self.alphabet, rng.randrange(0, 24))

    def long(self):
        """A text long enough that expat hands it over in pieces (one random stretch, repeated:
        drawing every character would take most of the oracle's time)."""
        size = self.rng.randrange(1000, 20000)
        stretch = text(self.rng, self.alphabet, 257)
        return stretch * (size // 257) + text(self.rng, self.alphabet, size % 257)

    def scalar(self):
        rng = self.rng
        kind = rng.choice(["string", "string", "integer", "integer", "real", "boolean", "date",
                           "data"] + (["uid"] if self.binary else []))
        if kind == "string":
            return text(rng, self.alphabet, length(rng))
        if kind == "integer":
            roll = rng.random()
            if roll < 0.4:
                return rng.randrange(-300, 300)
            if roll < 0.7:
                return rng.choice(INTEGERS)
            return rng.randrange(INT64_MIN, INT64_MAX + 1) >> rng.randrange(0, 64)
        if kind == "real":
            roll = rng.random()
            if roll < 0.4:
                return rng.choice(REALS)
            return rng.uniform(-1, 1) * 10.0 ** rng.randrange(-300, 300)
        if kind == "boolean":
            return rng.random() < 0.5
        if kind == "date":
            # Half with a fraction of a second, which binary documents keep (XML ones drop it),
            # away from the second's ends, where a real number's rounding would decide the second.
            fraction = rng.randrange(1000, 999000) if rng.random() < 0.5 else 0
            return dt.datetime(rng.randrange(1, 10000), rng.randrange(1, 13), rng.randrange(1, 29),
                               rng.randrange(24), rng.randrange(60), rng.randrange(60), fraction)
        if kind == "data":
            return rng.randbytes(rng.choice([0, 1, 2, 3, 4, 10, 57, 100, 3000]))
        if rng.random() < 0.01:
            return plistlib.UID(rng.randrange(INT64_MAX + 1, 1 << 64))  # refused by design
        return plistlib.UID(rng.choice([0, 1, 255, 256, 65536, 2**32, INT64_MAX,
                                        rng.randrange(0, INT64_MAX)]))

    def value(self, depth):
        rng = self.rng
        self.budget -= 1
        if self.shared and rng.random() < 0.05:
            return rng.choice(self.shared)
        if self.budget <= 0 or rng.random() < 0.55 + 0.1 * depth:
            return self.scalar()
        if rng.random() < 0.5:
            made = [self.value(depth + 1) for _ in range(rng.randrange(0, 7))]
        else:
            made = {self.key_for(): self.value(depth + 1) for _ in range(rng.randrange(0, 7))}
        self.shared.append(made)
        return made

    def key_for(self):
        # Nested dictionaries reuse the root's keys, which the reader must not take for them.
        return self.rng.choice(self.keys) if self.rng.random() < 0.5 else self.key()

    def root(self):
        rng = self.rng
        if rng.random() < 0.1:
            return self.value(0)
        root = {key: self.value(1) for key in self.keys}
        for _ in range(rng.randrange(0, 8)):
            root[self.key()] = self.value(1)
        for key in rng.sample(self.keys, rng.randrange(0, 3) if len(self.keys) > 2 else 0):
            # A key that begins like another: a reader that keeps only so much of a key must
            # not take the one for the other.
            root[key + text(rng, self.alphabet, rng.randrange(1, 3))] = self.value(1)
        # A long text, as a value or as a key of the root.
        if rng.random() < 0.05:
            root[self.key()] = self.long()
        if rng.random() < 0.03:
            root[self.long()] = self.scalar()
        return root


def deep(rng, depth, leaf):
    """Containers nested depth deep around leaf."""
    for _ in range(depth):
        leaf = [leaf] if rng.random() < 0.5 else {"k": leaf}
    return leaf


# The XML writer that does what plistlib's does not.

MARKUP = str.maketrans({"&": "&amp;", "<": "&lt;", ">": "&gt;"})
NAMED = {"&": "&amp;", "<": "&lt;", ">": "&gt;", "\"": "&quot;", "'": "&apos;"}
BEYOND_LATIN1 = re.compile("[^\x00-\xff]")

class XmlWriter:
    def __init__(self, rng, encoding):
        self.rng = rng
        self.encoding = encoding
        self.any_character = encoding != "iso-8859-1"  # every character can stand as it is
        self.out = []
        self.indent = rng.choice(["\t", "  ", "", " "])
        self.newline = rng.choice(["\n", "\n", "\r\n", ""])
        # The share of runs written as references.
        self.refs = rng.choice([0, 0, 0.05, 0.3]) if rng.random() < 0.9 else 1
        self.cdata = rng.choice([0, 0, 0.2])
        self.comments = rng.choice([0, 0, 0.05, 0.3])
        self.hex_integers = rng.random() < 0.2
        self.repeat_keys = rng.random() < 0.2
        # An entity that is declared nowhere, before the first key: when the document names an
        # external DTD, expat leaves it to the program (and plistlib drops it); the tool refuses
        # it by design.
        self.plant_entity = rng.random() < 0.01
        self.undefined_entity = False

    def line(self, depth, markup):
        self.out.append(self.indent * depth + markup + self.newline)
        if self.rng.random() < self.comments:
            self.out.append(self.indent * depth + self.remark() + self.newline)

    def remark(self):
        rng = self.rng
        if rng.random() < 0.7:
            return "<!-- " + text(rng, "abc <>&;'\"-\u00e9", rng.randrange(0, 20)) \
                .replace("--", "- ").rstrip("-") + " -->"
        return "<?kelvarin " + text(rng, "abc =\"'", rng.randrange(0, 10)) + "?>"

    def writable(self, c):
        return self.any_character or ord(c) < 0x100

    def references(self, run):
        """Every character of run as a character reference, the five of XML's own entities
        sometimes by name."""
        rng = self.rng
        form = rng.choice(["&#%d;", "&#%d;", "&#x%x;", "&#x%X;", "&#x000%x;"])
        named = NAMED if rng.random() < 0.5 else {}
        return "".join(named.get(c) or form % ord(c) for c in run)

    def escape(self, content):
        """Content as the text of an element: runs of plain text, of references and of CDATA
        sections, with comments between them."""
        rng = self.rng
        parts = []
        longest = 60 if len(content) < 1000 else 2000
        i = 0
        while i < len(content):
            run = content[i:i + rng.randrange(1, longest)]
            i += len(run)
            roll = rng.random()
            if roll < self.cdata and all(self.writable(c) for c in run):
                parts.append("<![CDATA[" + run.replace("]]>", "]]]]><![CDATA[>") + "]]>")
            elif roll < self.cdata + self.refs:
                parts.append(self.references(run))
            else:
                plain = run.translate(MARKUP)
                if not self.any_character:
                    plain = BEYOND_LATIN1.sub(lambda m: "&#x%x;" % ord(m.group()), plain)
                parts.append(plain)
            if rng.random() < self.comments:
                parts.append(self.remark())
        return "".join(parts)

    def leaf(self, depth, name, content):
        if content == "" and self.rng.random() < 0.5:
            return self.line(depth, f"<{name}/>")
        markup = self.escape(content)
        if name == "key" and self.plant_entity and not self.undefined_entity:
            markup = "&kelvarin;" + markup
            self.undefined_entity = True
        self.line(depth, f"<{name}>{markup}</{name}>")

    def value(self, depth, value):
        rng = self.rng
        if isinstance(value, dict):
            if not value and rng.random() < 0.5:
                return self.line(depth, "<dict/>")
            self.line(depth, "<dict>")
            for key, item in value.items():
                if self.repeat_keys and rng.random() < 0.15:
                    # The same key earlier with another value: the last one counts.
                    self.leaf(depth + 1, "key", key)
                    self.value(depth + 1, rng.choice([True, 7, "earlier", [], {}]))
                self.leaf(depth + 1, "key", key)
                self.value(depth + 1, item)
            return self.line(depth, "</dict>")
        if isinstance(value, list):
            if not value and rng.random() < 0.5:
                return self.line(depth, "<array/>")
            self.line(depth, "<array>")
            for item in value:
                self.value(depth + 1, item)
            return self.line(depth, "</array>")
        if isinstance(value, bool):
            name = "true" if value else "false"
            return self.line(depth, f"<{name}/>" if rng.random() < 0.8 else f"<{name}></{name}>")
        if isinstance(value, int):
            if self.hex_integers and 0 <= value and rng.random() < 0.5:
                return self.leaf(depth, "integer", rng.choice(["0x%x", "0X%X", "0x%08X"]) % value)
            return self.leaf(depth, "integer", "%d" % value)
        if isinstance(value, float):
            if math.isnan(value) or math.isinf(value):
                written = rng.choice([repr(value), repr(value).upper(), repr(value).capitalize()])
                if math.isinf(value) and rng.random() < 0.3:
                    written = ("-" if value < 0 else rng.choice(["", "+"])) + "infinity"
            else:
                written = rng.choice(["%r", "%.17g", "%e", "%E"]) % value
            return self.leaf(depth, "real", written)
        if isinstance(value, dt.datetime):
            return self.leaf(depth, "date", "%04d-%02d-%02dT%02d:%02d:%02dZ" % (
                value.year, value.month, value.day, value.hour, value.minute, value.second))
        if isinstance(value, bytes):
            encoded = base64.b64encode(value).decode()
            width = rng.choice([0, 76, 68, 4])
            if width:
                encoded = (self.newline + self.indent * depth).join(
                    encoded[i:i + width] for i in range(0, len(encoded), width))
            return self.leaf(depth, "data", encoded)
        return self.leaf(depth, "string", value)

    def document(self, root):
        rng = self.rng
        head = ""
        declared = {"utf-8": "UTF-8", "utf-8-sig": "utf-8", "utf-16": "UTF-16",
                    "utf-16-le": "UTF-16", "utf-16-be": "UTF-16",
                    "iso-8859-1": "ISO-8859-1"}[self.encoding]
        if rng.random() < 0.8 or self.encoding == "iso-8859-1":
            head += f'<?xml version="1.0" encoding="{declared}"?>' + self.newline
        if rng.random() < 0.7:
            # An entity declaration now and then, which both refuse (no entity is ever expanded).
            subset = ' [<!ENTITY k "v">]' if rng.random() < 0.01 else ""
            head += ('<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
                     f'"http://www.apple.com/DTDs/PropertyList-1.0.dtd"{subset}>' + self.newline)
        if rng.random() < 0.2:
            head += self.remark() + self.newline
        wrapped = rng.random() < 0.85
        if wrapped:
            self.out.append(rng.choice(['<plist version="1.0">', "<plist>"]) + self.newline)
        self.value(1 if wrapped else 0, root)
        if wrapped:
            self.out.append("</plist>" + self.newline)
        return (head + "".join(self.out)).encode(self.encoding)


# What plistlib reads, and what the tool must make of it.

def nesting(value):
    if isinstance(value, dict):
        return 1 + max((nesting(v) for v in value.values()), default=0)
    if isinstance(value, list):
        return 1 + max((nesting(v) for v in value), default=0)
    return 0


def scalars(value):
    if isinstance(value, dict):
        for item in value.values():
            yield from scalars(item)
    elif isinstance(value, list):
        for item in value:
            yield from scalars(item)
    else:
        yield value


def refused_by_design(value):
    """Why the tool refuses a document that plistlib reads, or None. Its records hold signed
    64-bit integers, so an integer or a UID outside that range (plistlib writes integers up to
    2^64 - 1) is refused rather than read wrong; and containers nested deeper than kMaxNesting
    are refused, which bounds the readers' recursion. (The tool's limit on the size of a file,
    1 MiB, is the file manager's, before any reader; these documents stay below it.)"""
    if nesting(value) > MAX_NESTING:
        return "nested deeper than %d" % MAX_NESTING
    for item in scalars(value):
        if isinstance(item, int) and not isinstance(item, bool) and \
                not INT64_MIN <= item <= INT64_MAX:
            return "integer out of range"
        if isinstance(item, plistlib.UID) and item.data > INT64_MAX:
            return "UID out of range"
    return None


def type_name(value):
    if isinstance(value, bool):
        return "boolean"
    for python_type, name in ((dict, "dictionary"), (list, "array"), (str, "string"),
                              (int, "integer"), (float, "real"), (dt.datetime, "date"),
                              (bytes, "data"), (plistlib.UID, "UID")):
        if isinstance(value, python_type):
            return name
    raise TypeError(value)


def described(value):
    """What the tool's reader must keep of a value, as the driver gives it."""
    if isinstance(value, (bool, int)):
        return [type_name(value), value]
    if isinstance(value, plistlib.UID):
        return ["UID", value.data]
    if isinstance(value, str):
        return ["string", value.encode("utf-8").hex()]
    if isinstance(value, dt.datetime):
        # plistlib's dates are naive, in UTC; the tool's seconds are the whole seconds before.
        return ["date", calendar.timegm(value.timetuple())]
    if isinstance(value, list):
        return ["array", [described(item) for item in value]]
    if isinstance(value, dict):
        return ["dictionary", {key.encode("utf-8").hex(): described(item)
                               for key, item in value.items()}]
    return [type_name(value)]


def expected(value, keys, forced):
    reason = forced or refused_by_design(value)
    if reason:
        return {"error": "by design: " + reason}
    root = value if isinstance(value, dict) else {}
    return {"root": type_name(value),
            "found": [described(root[key]) if key in root else None for key in keys]}


def wanted_keys(rng, generator, root):
    """The keys of the root dictionary as plistlib reads it, all of them or some, and keys it
    lacks."""
    keys = list(root) if isinstance(root, dict) else []
    if keys and rng.random() < 0.3:
        keys = rng.sample(keys, rng.randrange(1, len(keys) + 1))
    if rng.random() < 0.7:
        near = []
        for key in keys[:5]:
            near += [key + "x", key[:-1], key.upper(), key + "\0"]
        extra = generator.keys + [generator.key() for _ in range(3)] + near + ["", "\U0010ffff"]
        keys += rng.sample(extra, min(len(extra), rng.randrange(0, 8)))
    rng.shuffle(keys)
    return list(dict.fromkeys(keys))


def make_case(rng, alphabets):
    """(description, document, keys, what the tool must answer)."""
    form = rng.choice(["binary", "binary", "plistlib-xml", "xml", "xml", "xml"])
    binary = form == "binary"
    generator = Generator(rng, alphabets["binary" if binary else "xml"], binary)
    root = generator.root()
    roll = rng.random()
    if roll < 0.04:
        # Nesting around the limit of the tool.
        depth = rng.choice([MAX_NESTING - 1, MAX_NESTING, MAX_NESTING + 1, MAX_NESTING + 5])
        root = deep(rng, depth, generator.scalar())
        if rng.random() < 0.5:
            root = {generator.keys[0]: root}
    elif roll < 0.08 and isinstance(root, dict) and root:
        # An integer beyond the signed 64 bits somewhere (plistlib writes up to 2^64 - 1).
        big = rng.randrange(INT64_MAX + 1, 1 << 64)
        root[rng.choice(list(root))] = [big] if rng.random() < 0.5 else big
    sort_keys = rng.random() < 0.5
    forced = None
    if binary:
        document = plistlib.dumps(root, fmt=plistlib.FMT_BINARY, sort_keys=sort_keys)
        fmt = plistlib.FMT_BINARY
    elif form == "plistlib-xml":
        document = plistlib.dumps(root, fmt=plistlib.FMT_XML, sort_keys=sort_keys)
        fmt = plistlib.FMT_XML
    else:
        encoding = rng.choice(["utf-8"] * 8 + ["utf-8-sig", "utf-16", "utf-16-le", "utf-16-be",
                                               "iso-8859-1", "iso-8859-1"])
        writer = XmlWriter(rng, encoding)
        document = writer.document(root)
        fmt = plistlib.FMT_XML
        if writer.undefined_entity:
            forced = "an entity declared nowhere"
        form = f"xml ({encoding})"
    try:
        value = plistlib.loads(document, fmt=fmt)
    except Exception as err:  # plistlib's own refusal, whatever its kind
        keys = wanted_keys(rng, generator, root)
        return form, document, keys, {"error": f"plistlib: {type(err).__name__}: {err}"[:200]}
    keys = wanted_keys(rng, generator, value)
    return form, document, keys, expected(value, keys, forced)


def main():
    oracle = Oracle("plist", "documents", seed=20240531, count=3000)
    alphabets = pools(oracle.rng("alphabet"))
    cases = []
    for case in oracle.cases:
        rng = oracle.rng(case)
        cases.append((case, *make_case(rng, alphabets)))
    answers = oracle.ask([field(document) + field(str(len(keys))) + b"".join(map(field, keys))
                          for _, _, document, keys, _ in cases])

    tally = {}
    for (case, form, document, keys, want), got in zip(cases, answers):
        outcome = want["error"].split(":")[0] if "error" in want else "read"
        tally[f"{form.split()[0]} {outcome}"] = tally.get(f"{form.split()[0]} {outcome}", 0) + 1
        if oracle.args.case is not None:
            print(f"{form} document ({len(document)} bytes): {document[:4000]!r}")
            print(f"keys: {keys!r}")
            print(f"plistlib: {want}")
            print(f"the tool: {got}")
        if "error" in got:
            if "error" in want:
                continue
            got = "error " + bytes.fromhex(got["error"]).decode(errors="replace")
        elif "error" not in want and got == want:
            continue
        oracle.disagree(case, f"{form} document of {len(document)} bytes: expected "
                              f"{str(want)[:300]}, the tool gives {str(got)[:300]}")
    print("documents: " + ", ".join(f"{kind} {n}" for kind, n in sorted(tally.items())))
    oracle.finish()


if __name__ == "__main__":
    main()
