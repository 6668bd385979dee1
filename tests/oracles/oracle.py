"""What the oracles share. An oracle generates many inputs from a fixed seed, hands them to a
driver (a small program that links the tool's library and answers with what the tool makes of
each), works out on its own what each answer must be, and reports every case where the two
differ.

Each case draws from its own random generator, seeded with the run's seed and the case's number,
so that one case can be replayed alone (--case N) and shows its input in full. The seed is
printed; --seed or KELVARIN_ORACLE_SEED replays another one, --count or KELVARIN_ORACLE_COUNT
sets the number of cases (--scale multiplies it: the sanitizer builds run fewer). The exit status is 0 when all agree, 1 on a disagreement, 77 (which
CTest counts as skipped) when what the oracle compares against is missing on this machine."""

import argparse
import json
import os
import random
import subprocess
import sys

SKIP = 77
MAX_SHOWN = 12


def field(data):
    """One field of a request, as tests/oracles/oracle_io.hpp reads it."""
    if isinstance(data, str):
        data = data.encode()
    return b"%d\n" % len(data) + data


def skip(name, reason):
    print(f"{name} oracle: skipped: {reason}")
    sys.exit(SKIP)


class Oracle:
    def __init__(self, name, what, seed, count):
        parser = argparse.ArgumentParser(description=f"The {name} oracle.")
        parser.add_argument("driver", help="the driver program")
        parser.add_argument("--seed", type=int,
                            default=int(os.environ.get("KELVARIN_ORACLE_SEED", seed)))
        parser.add_argument("--count", type=int,
                            default=int(os.environ.get("KELVARIN_ORACLE_COUNT", count)))
        parser.add_argument("--scale", type=float, default=1.0,
                            help="a factor on the count (the build's sanitizers slow the driver)")
        parser.add_argument("--case", type=int, help="run only this case, and show its input")
        self.args = parser.parse_args()
        self.name = name
        self.what = what
        self.seed = self.args.seed
        self.count = max(1, int(self.args.count * self.args.scale))
        self.failures = 0
        if self.args.case is not None:
            self.cases = [self.args.case]
        else:
            self.cases = range(self.count)

    def rng(self, case):
        return random.Random(f"{self.seed}/{case}")

    def ask(self, requests):
        """Runs the driver on the requests (each made of fields) and returns its answers, one per
        request."""
        print(f"{self.name} oracle: seed {self.seed}, {len(self.cases)} {self.what} "
              f"(replay one with --seed {self.seed} --count {self.count} --case N)", flush=True)
        run = subprocess.run([self.args.driver], input=b"".join(requests), capture_output=True,
                             check=False)
        if run.returncode != 0:
            sys.stderr.write(run.stderr.decode(errors="replace"))
            print(f"{self.name} oracle: the driver ended with status {run.returncode}; "
                  f"find the case with --seed {self.seed} --count {self.count} --case N")
            sys.exit(1)
        answers = [json.loads(line) for line in run.stdout.splitlines()]
        if len(answers) != len(requests):
            print(f"{self.name} oracle: {len(requests)} requests, {len(answers)} answers")
            sys.exit(1)
        return answers

    def disagree(self, case, text):
        self.failures += 1
        if self.failures <= MAX_SHOWN:
            print(f"case {case}: {text}")

    def finish(self):
        if self.failures:
            print(f"{self.name} oracle: {self.failures} disagreements; replay one with "
                  f"--seed {self.seed} --count {self.count} --case N")
            sys.exit(1)
        print(f"{self.name} oracle: all agree")
        sys.exit(0)
