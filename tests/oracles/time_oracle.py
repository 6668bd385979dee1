#!/usr/bin/env python3
"""The time oracle: Python's zoneinfo against the tool's text forms of a point in time and its
reading of RFC 3339 (src/base/time), in every zone of the system's zone database with the zone as
the local one (TZ), at instants spread from 1970 to 2100 and right around summer-time changes
found in a few years of each zone (both ways, in both hemispheres, and the changes of the far
future that the zone's rule string makes).

For each instant the tool's two text forms are compared, and RFC 3339 texts are read: the
instant with the zone's own offset, with an offset the zone has on the other side of a change or
never has, with "Z", with fractions of any length, and a few texts broken by one field out of
range or one character out of place. Which texts are RFC 3339 date-times is the grammar that
the state file takes (date, "T", time to the second, an optional fraction of any length, "Z" or
an offset with a colon) with the calendar's ranges; everything else (instants, offsets,
abbreviations, civil times) comes from zoneinfo.

One case is one zone: --count takes a sample of the zones (all of them by default), --case N the
N-th of the sample. Usage: time_oracle.py DRIVER [--seed N] [--count N] [--case N]"""

import calendar
import datetime as dt
import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle import Oracle, field, skip  # noqa: E402

try:
    import zoneinfo
except ImportError:
    skip("time", "this Python has no zoneinfo module (3.9 and later have it)")

START = 0  # 1970-01-01T00:00:00Z
END = 4102444800  # 2100-01-01T00:00:00Z
DAY = 86400


def zone_file(key):
    for folder in zoneinfo.TZPATH:
        path = os.path.join(folder, key)
        if os.path.isfile(path):
            return path
    return None


def state(zone, t):
    """The zone's offset in seconds and abbreviation at instant t."""
    local = dt.datetime.fromtimestamp(t, zone)
    return int(local.utcoffset().total_seconds()), local.tzname()


def changes(zone, year):
    """The instants of the year at which the zone's offset or abbreviation changes (the first
    second of the new one), found in steps of two weeks and then by halving."""
    start = calendar.timegm((year, 1, 1, 0, 0, 0))
    end = calendar.timegm((year + 1, 1, 1, 0, 0, 0))
    found = []
    t, before = start, state(zone, start)
    while t < end:
        step = min(t + 14 * DAY, end)
        after = state(zone, step)
        if after != before:
            low, high = t, step
            while high - low > 1:
                middle = (low + high) // 2
                if state(zone, middle) == before:
                    low = middle
                else:
                    high = middle
            found.append(high)
        t, before = step, after
    return found


# The expected answers.

def offset_text(offset, colon):
    """"+0100" or "+01:00". The tool shows hours and minutes only: an offset with seconds (an old
    local mean time, such as Monrovia's -0:44:30 until 1972) loses its seconds here, by design;
    zoneinfo keeps them."""
    minutes = abs(offset) // 60
    return "%s%02d%s%02d" % ("-" if offset < 0 else "+", minutes // 60, ":" if colon else "",
                             minutes % 60)


def fraction(ns):
    return "" if ns == 0 else "." + ("%09d" % ns).rstrip("0")


def civil(t, offset):
    """Date and time of day at instant t in a zone of that offset, by Python's calendar."""
    local = dt.datetime.fromtimestamp(t, dt.timezone(dt.timedelta(seconds=offset)))
    return ("%04d-%02d-%02d" % (local.year, local.month, local.day),
            "%02d:%02d:%02d" % (local.hour, local.minute, local.second))


def text_form(t, ns, offset, abbreviation):
    """Time.String(): the abbreviation, or the offset again for a zone without one."""
    date, clock = civil(t, offset)
    shown = offset_text(offset, False)
    return f"{date} {clock}{fraction(ns)} {shown} {abbreviation or shown}"


def rfc3339_form(t, ns, offset):
    """Time.RFC3339(): "Z" for offset 0; an offset with seconds cannot be written, so such a
    time is written in UTC, which keeps its instant (by design)."""
    if offset % 60 != 0:
        offset = 0
    date, clock = civil(t, offset)
    return f"{date}T{clock}{fraction(ns)}" + ("Z" if offset == 0 else offset_text(offset, True))


def expect_format(zone, t, ns):
    offset, abbreviation = state(zone, t)
    return {"string": text_form(t, ns, offset, abbreviation),
            "rfc3339": rfc3339_form(t, ns, offset)}


RFC3339 = re.compile(r"(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(?:\.(\d+))?"
                     r"(?:(Z)|([+-])(\d\d):(\d\d))", re.ASCII)


def expect_parse(zone, text):
    """What reading text must give, or None when it is no RFC 3339 date-time."""
    match = RFC3339.fullmatch(text)
    if not match:
        return None
    year, month, day, hour, minute, second = (int(match.group(i)) for i in range(1, 7))
    try:
        dt.datetime(year, month, day, hour, minute, second)  # the calendar's ranges
    except ValueError:
        return None
    offset = 0
    if not match.group(8):
        hours, minutes = int(match.group(10)), int(match.group(11))
        if hours > 23 or minutes > 59:
            return None
        offset = (hours * 3600 + minutes * 60) * (-1 if match.group(9) == "-" else 1)
    # Digits after the ninth are dropped, not rounded.
    ns = int((match.group(7) or "")[:9].ljust(9, "0"))
    t = calendar.timegm((year, month, day, hour, minute, second)) - offset
    # Written back, the time keeps its instant and its offset ("Z" for any offset 0).
    read = {"unix": t, "ns": ns, "offset": offset, "rfc3339": rfc3339_form(t, ns, offset)}
    if match.group(8):
        return read | {"zone": "utc", "string": text_form(t, ns, 0, "UTC")}
    local_offset, abbreviation = state(zone, t)
    if local_offset == offset:
        return read | {"zone": "local", "string": text_form(t, ns, offset, abbreviation)}
    return read | {"zone": "fixed", "string": text_form(t, ns, offset, "")}


# The generated inputs.

def nanoseconds(rng):
    return rng.choice([0, 0, rng.randrange(1, 10**9), rng.randrange(1, 1000) * 10**6,
                       rng.randrange(1, 10**6) * 1000, 1, 999999999])


def written(rng, t, ns, offset):
    """An RFC 3339 text of instant t (and ns) with the given offset (whole minutes): the
    fraction of any length, cut or padded."""
    date, clock = civil(t, offset)
    digits = "%09d" % ns
    roll = rng.random()
    if roll < 0.3:
        frac = fraction(ns)
    elif roll < 0.5:
        frac = "." + digits
    elif roll < 0.7:
        frac = "." + digits + "".join(rng.choice("0123456789") for _ in range(rng.randrange(1, 8)))
    elif roll < 0.85:
        frac = "." + digits[:rng.randrange(1, 9)]
    else:
        frac = ""
    if offset == 0 and rng.random() < 0.5:
        return f"{date}T{clock}{frac}Z"
    if offset == 0 and rng.random() < 0.3:
        return f"{date}T{clock}{frac}-00:00"
    return f"{date}T{clock}{frac}{offset_text(offset, True)}"


def broken(rng, text):
    """The text with one field out of range or one character out of place."""
    date, rest = text.split("T", 1)
    year, month, day = date.split("-")
    roll = rng.randrange(14)
    if roll == 0:
        # One day past the end of the month (29 February 2100: 2100 is no leap year).
        last = calendar.monthrange(int(year), int(month))[1]
        return f"{year}-{month}-{last + 1:02d}T{rest}"
    if roll == 1:
        return f"{year}-{rng.choice(['00', '13', '19', '99'])}-{day}T{rest}"
    if roll == 2:
        return f"{year}-{month}-{rng.choice(['00', '32', '40'])}T{rest}"
    if roll == 3:
        field_at = rng.choice([0, 3, 6])
        value = rng.choice(["24", "25", "99"] if field_at == 0 else ["60", "61", "99"])
        return f"{date}T{rest[:field_at]}{value}{rest[field_at + 2:]}"
    if roll == 4:
        return f"{date}T{rest[:8]}.{rest[8:]}" if rest[8] in "Z+-" else f"{date}T{rest}."
    if roll == 5:
        return text.replace("T", rng.choice(["t", " ", "_", "TT"]), 1)
    if roll == 6:
        return text[:-1] + "z" if text.endswith("Z") else text[:-3] + text[-2:]  # no colon
    if roll == 7:
        return text + rng.choice(["Z", " ", "x", "\n", "0", "+01:00"])
    if roll == 8:
        return text[:-6] + rng.choice(["+24:00", "-24:00", "+23:60", "+1:00", "+01:0", "+0100"]) \
            if not text.endswith("Z") else text[:-1] + "+24:00"
    if roll == 9:
        return f"{date}T{rest[:5]}{rest[8:]}"  # no seconds
    if roll == 10:
        at = rng.randrange(len(text))
        return text[:at] + text[at + 1:]
    if roll == 11:
        at = rng.randrange(len(text))
        return text[:at] + "\u0663" + text[at + 1:]  # a digit, but not an ASCII one
    if roll == 12:
        return text[:-1] if text.endswith("Z") else text[:-6]  # no zone
    return f"{int(year) + 10000}-{month}-{day}T{rest}"  # five digits of year


def requests_of_zone(rng, key, zone):
    """The zone's requests, each as (kind, fields, argument for the expectation)."""
    instants = [START, END - 1] + [rng.randrange(START, END) for _ in range(10)]
    # Changes of offset: one year of the 1970s (when a few zones still kept a local mean time),
    # one up to 2037 (both from the zone's table of changes) and one after (where the zone's rule
    # string makes them).
    for year in (rng.randrange(1970, 1980), rng.randrange(1980, 2038), rng.randrange(2038, 2100)):
        for change in changes(zone, year):
            instants += [change - 1, change, change + 1, change + rng.choice([-3600, 1800, 3600])]
    # TZ names the very file that zoneinfo reads (":" and a path: the C library's form for a file).
    requests = [("zone", ["zone", ":" + zone_file(key)], None)]
    for t in instants:
        ns = nanoseconds(rng)
        requests.append(("format", ["format", str(t), str(ns)], (t, ns)))
        offset, _ = state(zone, t)
        texts = [written(rng, t, ns, offset if offset % 60 == 0 else 0)]
        # An offset the zone has a little earlier or later (across a change), or one it may
        # never have.
        other = state(zone, t + rng.choice([-1, 1]) * rng.choice([1, 3600, 180 * DAY]))[0]
        other = rng.choice([other, other, 0, offset + 60, rng.randrange(-1439, 1440) * 60])
        if other % 60 == 0:
            texts.append(written(rng, t, ns, other))
        if rng.random() < 0.3:
            texts.append(written(rng, t, ns, 0))
        if rng.random() < 0.15:
            texts.append(broken(rng, texts[0]))
        for text in texts:
            requests.append(("parse", ["parse", text], text))
    return requests


def main():
    oracle = Oracle("time", "zones", seed=20240531, count=1000)
    keys = sorted(key for key in zoneinfo.available_timezones() if zone_file(key))
    if not keys:
        skip("time", f"no zone database in {', '.join(zoneinfo.TZPATH) or 'TZPATH'}")
    if oracle.count < len(keys):
        keys = sorted(oracle.rng("zones").sample(keys, oracle.count))
    if oracle.args.case is not None:
        keys = [keys[oracle.args.case]]
    cases = list(zip(oracle.cases, keys))
    oracle.cases = [case for case, _ in cases]

    requests = []
    for case, key in cases:
        zone = zoneinfo.ZoneInfo(key)
        for kind, fields, argument in requests_of_zone(oracle.rng(case), key, zone):
            requests.append((case, key, zone, kind, fields, argument))
    answers = oracle.ask([b"".join(field(f) for f in fields) for *_, fields, _ in requests])

    tally = {"format": 0, "parse": 0, "refused": 0}
    for (case, key, zone, kind, fields, argument), got in zip(requests, answers):
        if kind == "zone":
            continue
        if kind == "format":
            want = expect_format(zone, *argument)
            tally["format"] += 1
        else:
            want = expect_parse(zone, argument)
            tally["parse" if want else "refused"] += 1
            if want is None:
                if "error" in got:
                    continue
                want = "an error"
        if oracle.args.case is not None:
            print(f"{key}: {' '.join(fields)}: {got}")
        if want != got:
            if "error" in got:
                got = "error " + repr(bytes.fromhex(got["error"]).decode(errors="replace"))
            oracle.disagree(case, f"{key}: {' '.join(fields)}: expected {want}, "
                                  f"the tool gives {got}")
    print(f"{len(cases)} zones: {tally['format']} instants formatted, {tally['parse']} texts "
          f"read, {tally['refused']} refused")
    oracle.finish()


if __name__ == "__main__":
    main()
