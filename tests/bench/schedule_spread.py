#!/usr/bin/env python3
"""How evenly the LaunchDaemon's minute spreads a fleet over the hour.

Draws random hardware UUIDs (version 4, upper case, as ioreg shows IOPlatformUUID) from a seeded
generator, derives each one's minute with the postinstall's own shell code
(packaging/sh/schedule-minute.sh, run by the shell given), and prints how many fall on the fullest
and the emptiest minute against the even share, count / 60. The goal is no minute above 1.3 times
the even share. For comparison it does the same for as many UUIDs that differ only in their last
digits, as a fleet whose UUIDs were handed out in sequence would have. It measures no time.

    tests/bench/schedule_spread.py [--count N] [--seed S] [--shell SH] [--check]

--check ends with status 1 when the random UUIDs' fullest minute is above the goal.
"""

import argparse
import collections
import os
import random
import subprocess
import sys
import uuid

PIECE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "sh",
                     "schedule-minute.sh")
GOAL = 1.3
MINUTES = 60

# Reads one UUID a line and prints its minute, or "none" where the code takes it for no UUID.
SCRIPT = '. "$1"\nwhile IFS= read -r u; do uuid_minute "$u" || echo none; done\n'


def minutes_of(uuids, shell):
    run = subprocess.run([shell, "-c", SCRIPT, "sh", PIECE], input="".join(u + "\n" for u in uuids),
                         capture_output=True, text=True, check=False)
    if run.returncode != 0 or run.stderr:
        sys.exit(f"{shell} failed ({run.returncode}): {run.stderr.strip()}")
    minutes = run.stdout.split()
    if len(minutes) != len(uuids) or not all(m.isdigit() and int(m) < MINUTES for m in minutes):
        sys.exit(f"the shell code gave {len(minutes)} answers for {len(uuids)} UUIDs, not each a "
                 f"minute from 0 to {MINUTES - 1}: {minutes[:5]}...")
    return [int(m) for m in minutes]


def report(what, uuids, shell):
    """Prints the spread of the UUIDs' minutes; returns the fullest minute's ratio to the even
    share."""
    counts = collections.Counter(minutes_of(uuids, shell))
    even = len(uuids) / MINUTES
    fullest, most = max(counts.items(), key=lambda item: (item[1], -item[0]))
    emptiest = min(range(MINUTES), key=lambda minute: (counts[minute], minute))
    print(f"{what}:")
    print(f"  fullest minute  {fullest:2}: {most} UUIDs, {100 * most / len(uuids):.2f}% "
          f"= {most / even:.3f} times the even share ({even:.1f}, {100 / MINUTES:.2f}%)")
    print(f"  emptiest minute {emptiest:2}: {counts[emptiest]} UUIDs "
          f"= {counts[emptiest] / even:.3f} times the even share")
    return most / even


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=10000, help="UUIDs (default 10000)")
    parser.add_argument("--seed", type=int, help="the generator's seed (default: a new one)")
    parser.add_argument("--shell", default="/bin/sh", help="the shell that runs the code")
    parser.add_argument("--check", action="store_true",
                        help=f"status 1 when the fullest minute is above {GOAL} times the even share")
    args = parser.parse_args()
    if args.count < MINUTES:
        parser.error(f"--count must be at least {MINUTES}")
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    rng = random.Random(seed)

    print(f"The LaunchDaemon's minute of {args.count} hardware UUIDs, derived by {args.shell} "
          f"with {os.path.relpath(PIECE)} (seed {seed}; goal: no minute above {GOAL} times the "
          "even share)")
    uuids = [str(uuid.UUID(int=rng.getrandbits(128), version=4)).upper()
             for _ in range(args.count)]
    ratio = report("random UUIDs", uuids, args.shell)
    first = rng.getrandbits(128) & ~((1 << 32) - 1)
    report("UUIDs in sequence (the same but for their last 8 digits)",
           [str(uuid.UUID(int=first + i)).upper() for i in range(args.count)], args.shell)
    if ratio > GOAL:
        print(f"the random UUIDs' fullest minute is above the goal of {GOAL} times the even share")
        return 1 if args.check else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
