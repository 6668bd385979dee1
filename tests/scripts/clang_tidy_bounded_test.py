#!/usr/bin/env python3
"""The lint's bound on clang-tidy (scripts/clang-tidy-bounded) with a stand-in clang-tidy: a run
that never returns is ended at the bound and made once more, and a unit that runs out of time
twice is reported by name as not checked; a run that finishes is passed on as it was."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

BOUNDED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                       "clang-tidy-bounded")
UNIT = "tests/system/packaged_mac.cpp"
BOUND = 1  # seconds

# The stand-in records the pid and the arguments of each of its runs, then does as RUNS says for
# that run: "hang" prints a little and sleeps for an hour, "findings" prints a finding and fails,
# "clean" prints nothing and succeeds.
STAND_IN = r"""#!/bin/sh
echo "$$ $*" >>"$CALLS"
run=$(wc -l <"$CALLS")
set -- $RUNS
shift $((run - 1))
case $1 in
hang) echo "partial output"; exec sleep 3600 ;;
findings) echo "unit.cpp:3:1: warning: a finding"; echo "1 warning generated." >&2; exit 1 ;;
clean) exit 0 ;;
esac
"""


def gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


class ClangTidyBoundedTest(unittest.TestCase):
    def run_bounded(self, runs):
        """(completed process, seconds it took, [(pid, arguments)] of the stand-in's runs)."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        stand_in = os.path.join(folder.name, "clang-tidy")
        with open(stand_in, "w") as f:
            f.write(STAND_IN)
        os.chmod(stand_in, 0o755)
        calls = os.path.join(folder.name, "calls")
        env = dict(os.environ, KELVARIN_CLANG_TIDY=stand_in,
                   KELVARIN_CLANG_TIDY_SECONDS=str(BOUND), CALLS=calls, RUNS=" ".join(runs))
        started = time.monotonic()
        done = subprocess.run(
            [sys.executable, BOUNDED, "-p=build/dev", "-quiet", os.path.join(folder.name, UNIT)],
            cwd=folder.name, env=env, capture_output=True, text=True, timeout=60)
        took = time.monotonic() - started
        with open(calls) as f:
            made = [(int(line.split()[0]), line.split()[1:]) for line in f]
        return done, took, made

    def test_a_unit_that_never_ends_is_tried_twice_and_named_as_not_checked(self):
        done, took, made = self.run_bounded(["hang", "hang"])
        self.assertEqual(done.returncode, 124)
        self.assertEqual(done.stdout, "")  # the partial output of the ended runs is dropped
        self.assertEqual(done.stderr, "clang-tidy-bounded: %s: NOT CHECKED: clang-tidy ran out "
                         "of time (%d s) twice and was ended\n" % (UNIT, BOUND))
        self.assertGreaterEqual(took, 2 * BOUND)
        self.assertLess(took, 2 * BOUND + 8)
        self.assertEqual(len(made), 2)
        for pid, arguments in made:
            self.assertEqual(arguments[:2], ["-p=build/dev", "-quiet"])
            self.assertTrue(arguments[2].endswith("/" + UNIT), arguments)
            self.assertTrue(gone(pid), "the stand-in's run %d was left running" % pid)

    def test_a_run_that_finishes_is_passed_on_and_a_retry_is_named(self):
        cases = [
            # runs, status, output, what the bound adds to the errors
            (["findings"], 1, "unit.cpp:3:1: warning: a finding\n", ""),
            (["clean"], 0, "", ""),
            (["hang", "findings"], 1, "unit.cpp:3:1: warning: a finding\n",
             "clang-tidy-bounded: %s: the first run ran out of time (%d s), the second "
             "finished in 0 s\n" % (UNIT, BOUND)),
        ]
        for runs, status, output, note in cases:
            with self.subTest(runs=runs):
                done, _, made = self.run_bounded(runs)
                self.assertEqual(len(made), len(runs))
                self.assertEqual((done.returncode, done.stdout), (status, output))
                self.assertEqual(done.stderr,
                                 ("1 warning generated.\n" if status else "") + note)


if __name__ == "__main__":
    unittest.main()
