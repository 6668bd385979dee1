#!/usr/bin/env python3
"""The fault planter (scripts/faults) on a small checkout of its own, with fake build and test
commands: which faults it plants, how it counts them, and that every file it planted in is put
back byte for byte however the run ends."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PLANTER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                       "faults")

# Comments, literals, preprocessor lines, log texts, compile-time checks, template brackets and
# references hold no fault; each operator that does is planted once, and a change that two
# operators make is planted once (`while (true)` forced false is also `true` swapped).
CPP = r"""#include <vector>
#define LIMIT (1 < 2)

// Comments hold no faults: a < b && c == 3
/* nor here: !ready || 7 */
Error Save(const std::vector<int>& items, std::string&& name);

Error Check(const std::vector<int>& items, int limit) {
  static_assert(sizeof(int) >= 4);
  PrintF("checking %v of %v", items.size(), limit + 1);
  if (items.size() > limit && !items.empty()) return Errorf("too many: %s", "a < b, 'x' == 9");
  for (int item : items) {
    if (item == 'x') break;
  }
  if (Error err = Save(items, R"(raw < 2)")) {
    return err;
  }
  return Error();
}

void Spin(int& n) {
  while (true) --n;
}
"""

CPP_FAULTS = """\
11: - if (items.size() > limit && !items.empty()) return Errorf("too many: %s", "a < b, 'x' == 9"); / + if (false) return Errorf("too many: %s", "a < b, 'x' == 9");  [condition]
11: - if (items.size() > limit && !items.empty()) return Errorf("too many: %s", "a < b, 'x' == 9"); / + if (true) return Errorf("too many: %s", "a < b, 'x' == 9");  [condition]
11: - if (items.size() > limit && !items.empty()) return Errorf("too many: %s", "a < b, 'x' == 9"); / + if (items.size() >= limit && !items.empty()) return Errorf("too many: %s", "a < b, 'x' == 9");  [operator]
11: - if (items.size() > limit && !items.empty()) return Errorf("too many: %s", "a < b, 'x' == 9"); / + if (items.size() > limit || !items.empty()) return Errorf("too many: %s", "a < b, 'x' == 9");  [operator]
11: - if (items.size() > limit && !items.empty()) return Errorf("too many: %s", "a < b, 'x' == 9"); / + if (items.size() > limit && items.empty()) return Errorf("too many: %s", "a < b, 'x' == 9");  [negation]
11: - if (items.size() > limit && !items.empty()) return Errorf("too many: %s", "a < b, 'x' == 9"); / + if (items.size() > limit && !items.empty()) {}  [return]
13: - if (item == 'x') break; / + if (false) break;  [condition]
13: - if (item == 'x') break; / + if (true) break;  [condition]
13: - if (item == 'x') break; / + if (item != 'x') break;  [operator]
15: - if (Error err = Save(items, R"(raw < 2)")) { / + if (Error err = Save(items, R"(raw < 2)"); false) {  [condition]
15: - if (Error err = Save(items, R"(raw < 2)")) { / + if (Error err = Save(items, R"(raw < 2)"); true) {  [condition]
15: - if (Error err = Save(items, R"(raw < 2)")) { / + if (Error err = ((void)Save(items, R"(raw < 2)"), Error())) {  [error-call]
16: - return err; / + {}  [return]
22: - while (true) --n; / + while (false) --n;  [condition]
"""

# Comments, quotes, here-documents and redirections hold no fault.
SHELL = """#!/bin/sh
# Comments hold no faults: [ 1 -lt 2 ] && exit 3
count=$(ls "$1" 2>/dev/null | wc -l)
if [ "$count" -lt 3 ] && ! grep -q "exit 1 -eq 2" "$1"; then
\techo 'no && here' >&2
\texit 1
fi
cat <<END
text 4 -gt 5 || here
END
exit 0
"""

SHELL_FAULTS = """\
4: - if [ "$count" -lt 3 ] && ! grep -q "exit 1 -eq 2" "$1"; then / + if [ "$count" -le 3 ] && ! grep -q "exit 1 -eq 2" "$1"; then  [operator]
4: - if [ "$count" -lt 3 ] && ! grep -q "exit 1 -eq 2" "$1"; then / + if [ "$count" -lt 2 ] && ! grep -q "exit 1 -eq 2" "$1"; then  [constant]
4: - if [ "$count" -lt 3 ] && ! grep -q "exit 1 -eq 2" "$1"; then / + if [ "$count" -lt 4 ] && ! grep -q "exit 1 -eq 2" "$1"; then  [constant]
4: - if [ "$count" -lt 3 ] && ! grep -q "exit 1 -eq 2" "$1"; then / + if [ "$count" -lt 3 ] || ! grep -q "exit 1 -eq 2" "$1"; then  [operator]
4: - if [ "$count" -lt 3 ] && ! grep -q "exit 1 -eq 2" "$1"; then / + if [ "$count" -lt 3 ] && grep -q "exit 1 -eq 2" "$1"; then  [negation]
5: - echo 'no && here' >&2 / + echo 'no && here' >&1  [sibling]
6: - exit 1 / + :  [last-statement]
6: - exit 1 / + exit 0  [exit]
6: - exit 1 / + exit 2  [constant]
11: - exit 0 / + exit 1  [constant]
"""

# The operators of the slips that the tests of file modes, streams, links, errno and time have to
# catch, row by row: each with its own file, and the faults of that operator alone planted there,
# each as its line number and the line as the fault leaves it. What a row's code holds beyond
# those faults is where the operator must plant none.
OPERATOR_ROWS = [
    # A flag dropped from a chain; never O_RDONLY (0), nor an operand of a larger expression.
    ("flags", "src/rows/flags.cpp", """\
int Open(const char* path) {
  return open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}
int Mixed(int a, int b) { return a + b | kBit; }
""", [(2, "return open(path, O_RDONLY | O_CLOEXEC);"),
      (2, "return open(path, O_RDONLY | O_NOFOLLOW);")]),
    # A mode narrowed, by class (the special bits go from 07777), or group and other swapped;
    # a mode with one class set (0700) keeps it.
    ("mask", "src/rows/mask.cpp", """\
bool Private(unsigned mode) { return (mode & 07777) == 0700; }
int Made() { return mkdir("d", 0750); }
""", [(1, "bool Private(unsigned mode) { return (mode & 07077) == 0700; }"),
      (1, "bool Private(unsigned mode) { return (mode & 07707) == 0700; }"),
      (1, "bool Private(unsigned mode) { return (mode & 0777) == 0700; }"),
      (1, "bool Private(unsigned mode) { return (mode & 07770) == 0700; }"),
      (2, 'int Made() { return mkdir("d", 0050); }'),
      (2, 'int Made() { return mkdir("d", 0700); }'),
      (2, 'int Made() { return mkdir("d", 0705); }')]),
    # In shell, only where a mode is meant.
    ("mask", "packaging/rows/mask.sh", """\
chmod 0644 "$file"
umask 022
find "$dir" -perm -020 -print
sleep 0644
""", [(1, 'chmod 0044 "$file"'), (1, 'chmod 0604 "$file"'), (1, 'chmod 0640 "$file"'),
      (2, "umask 002"), (2, "umask 020"), (3, 'find "$dir" -perm -002 -print')]),
    # Pieces assigned instead of added.
    ("assign", "src/rows/assign.cpp", """\
void Add(std::string& out, int& total, int n, int& flags) {
  out.append("piece");
  out += "more";
  total += n;
  flags |= 4;
}
""", [(2, 'out.assign("piece");'), (3, 'out = "more";'), (4, "total = n;"),
      (5, "flags = 4;")]),
    # A variable's own text dropped only where more text follows it.
    ("assign", "packaging/rows/assign.sh", """\
echo "$line" >>"$log"
list="$list $item"
count=$((count + 1))
other="$list $item"
list="$list"
""", [(1, 'echo "$line" >"$log"'), (2, 'list=" $item"'), (3, "count=$((1))")]),
    # A name for its sibling; not where the sibling stands beside it in a chain of flags.
    ("sibling", "src/rows/sibling.cpp", """\
void Stop(pid_t pid) { kill(pid, SIGTERM); }
bool Runnable(const struct stat& st) { return (st.st_mode & S_IXUSR) != 0; }
bool Link(const char* p, struct stat* st) { return lstat(p, st) == 0 && S_ISLNK(st->st_mode); }
std::size_t Last(std::string_view s) { return s.rfind('/'); }
bool Exec(mode_t m) { return (m & (S_IXUSR | S_IXOTH)) != 0; }
void Local(time_t t, tm* out) { localtime_r(&t, out); }
""", [(1, "void Stop(pid_t pid) { kill(pid, SIGKILL); }"),
      (2, "bool Runnable(const struct stat& st) { return (st.st_mode & S_IXOTH) != 0; }"),
      (3, "bool Link(const char* p, struct stat* st) { return stat(p, st) == 0 && "
          "S_ISLNK(st->st_mode); }"),
      (3, "bool Link(const char* p, struct stat* st) { return lstat(p, st) == 0 && "
          "S_ISREG(st->st_mode); }"),
      (4, "std::size_t Last(std::string_view s) { return s.find('/'); }"),
      (5, "bool Exec(mode_t m) { return (m & (S_IXUSR | S_IXGRP)) != 0; }"),
      (6, "void Local(time_t t, tm* out) { gmtime_r(&t, out); }")]),
    # A message to standard error sent to standard output, but `2>&1` kept.
    ("sibling", "packaging/rows/sibling.sh", """\
if [ -e "$f" ] || [ -L "$f" ]; then
\techo "still there" >&2
fi
kill -TERM "$pid" 2>&1
""", [(1, 'if [ -f "$f" ] || [ -L "$f" ]; then'), (1, 'if [ -e "$f" ] || [ -e "$f" ]; then'),
      (2, 'echo "still there" >&1'), (4, 'kill -KILL "$pid" 2>&1')]),
    # The saved errno read after the next call; not past a statement that uses it.
    ("errno", "src/rows/errno.cpp", """\
int Close(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}
Error Made(const char* path) {
  if (mkdir(path, 0700) == 0) return {};
  const int err = errno;
  Note(err);
  return Error::FromErrno("mkdir", path, err);
}
""", [(2, "close(fd); int saved = errno;")]),
    ("status", "packaging/rows/status.sh", """\
out=$(tool --check)
status=$?
printf '%s\\n' "$out"
code=$?
echo "$code"
""", [(2, "printf '%s\\n' \"$out\" status=$?")]),
    # The last statement of a block, but no return and no declaration.
    ("last-statement", "src/rows/last.cpp", """\
void Close(Fd& fd, std::string& log) {
  fd.Reset();
  log.append("closed");
}
int Value(int n) {
  int doubled = n * 2;
  return doubled;
}
void Keep(std::vector<int>& v) {
  std::vector<int> copy = v;
}
""", [(3, "")]),
    # In shell the command before `fi`, `done`, `else` or `}`, when it is a simple one.
    ("last-statement", "packaging/rows/last.sh", """\
if [ -n "$1" ]; then
\techo "given"
\texit 1
fi
while read -r line; do
\tif [ -z "$line" ]; then continue; fi
done
""", [(3, ":")]),
    # Two arguments of the same kind swapped; not of two kinds, not of min or max, not a format.
    ("arguments", "src/rows/arguments.cpp", """\
void Calls(int readEnd, int writeEnd, int count) {
  dup2(readEnd, writeEnd);
  Copy("from", "to");
  Limit(1, 2);
  Mix(readEnd, count);
  std::max(readEnd, writeEnd);
  Errorf("%s of %s", "a", "b");
}
""", [(2, "dup2(writeEnd, readEnd);"), (3, 'Copy("to", "from");'), (4, "Limit(2, 1);"),
      (7, 'Errorf("%s of %s", "b", "a");')]),
]

# Three faults: one that a test catches, one that does not build, one that survives. Bytes that
# are not UTF-8 and a line without its end must come back as they were.
SMALL = b"bool Yes() { return true; }  // caf\xe9\r\nint Limit() { return 41; }"
CATCHING_TEST = "! grep -q false src/small.cpp"
# A test that hangs on the fault `true` -> `false` and says where it waits.
HANGING_TEST = "if grep -q false src/small.cpp; then echo $$ >build/test.pid; exec sleep 60; fi"
FAILING_BUILD = "! grep -q 40 src/small.cpp && cp src/small.cpp build/built.cpp"


class Checkout:
    """A temporary checkout holding `files` (path: bytes)."""

    def __init__(self, files):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        for path, content in files.items():
            os.makedirs(os.path.dirname(self.path(path)), exist_ok=True)
            with open(self.path(path), "wb") as f:
                f.write(content)

    def path(self, path):
        return os.path.join(self.root, path)

    def read(self, path):
        with open(self.path(path), "rb") as f:
            return f.read()

    def command(self, *args, build=FAILING_BUILD, test=CATCHING_TEST):
        return [sys.executable, PLANTER, "--root", self.root, "--build-command", build,
                "--test-command", test] + list(args)

    def run(self, *args, **commands):
        return subprocess.run(self.command(*args, **commands), cwd=self.root,
                              capture_output=True, encoding="utf-8", errors="surrogateescape",
                              timeout=60)


def wait_for(path, seconds=20):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError("%s did not appear" % path)
        time.sleep(0.05)


def gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


class FaultsTest(unittest.TestCase):
    def test_plants_each_fault_in_code_and_none_elsewhere(self):
        # A folder gives its shell scripts too, and nothing else.
        checkout = Checkout({"src/demo/limits.cpp": CPP.encode(),
                             "packaging/check.sh": SHELL.encode(),
                             "packaging/job.plist.in": b"<integer>3600</integer>\n"})
        run = checkout.run("--list", "src/demo/limits.cpp", "packaging")
        self.assertEqual(run.returncode, 0, run.stderr)
        expected = "".join("packaging/check.sh:" + line + "\n"
                           for line in SHELL_FAULTS.splitlines())
        expected += "".join("src/demo/limits.cpp:" + line + "\n"
                            for line in CPP_FAULTS.splitlines())
        self.assertEqual(run.stdout, expected)

    def test_plants_the_faults_of_each_operator_row_by_row(self):
        checkout = Checkout({path: code.encode() for _, path, code, _ in OPERATOR_ROWS})
        run = checkout.run("--list", *sorted({path for _, path, _, _ in OPERATOR_ROWS}))
        self.assertEqual(run.returncode, 0, run.stderr)
        planted = re.findall(r"^(\S+):(\d+): - .* / \+ (.*?)  \[([\w-]+)\]$", run.stdout, re.M)
        for kind, path, _, faults in OPERATOR_ROWS:
            with self.subTest(kind=kind, path=path):
                self.assertEqual(
                    [(int(line), new) for p, line, new, k in planted if p == path and k == kind],
                    faults)

    def test_a_sample_is_spread_over_folders_and_files_and_set_by_its_seed(self):
        # Three faults in each file of src/a, one in src/b.
        files = {"src/a/f%d.cpp" % i: b"bool Low(int n) { return n < 1; }\n" for i in range(6)}
        files["src/b/one.cpp"] = b"bool Yes() { return true; }\n"
        checkout = Checkout(files)

        def sample(*args):
            run = checkout.run("--list", "--seed", "2", "--sample", *args)
            self.assertEqual(run.returncode, 0, run.stderr)
            return run.stdout

        picked = sample("3")
        self.assertEqual(sample("3"), picked)
        paths = sorted(line.split(":")[0] for line in picked.splitlines())
        self.assertEqual([os.path.dirname(p) for p in paths], ["src/a", "src/a", "src/b"])
        self.assertNotEqual(paths[0], paths[1])
        self.assertEqual(sorted(line.split(":")[0] for line in
                                sample("2", "src/a/f0.cpp", "src/a/f1.cpp").splitlines()),
                         ["src/a/f0.cpp", "src/a/f1.cpp"])

    def test_prints_each_survivor_and_the_score(self):
        checkout = Checkout({"src/small.cpp": SMALL})
        run = checkout.run("--seed", "7")
        self.assertEqual(run.returncode, 0, run.stderr)
        survivor = "src/small.cpp:2: - int Limit() { return 41; } / + int Limit() { return 42; }"
        self.assertRegex(run.stdout, "^" + re.escape(
            survivor + "\ncaught 1 / 2 planted that compiled (50%); 1 did not compile; seed 7, "
            "3 faults in ") + r"\d+ s\n$")
        with open(checkout.path("build/faults/report.txt"), encoding="utf-8",
                  errors="surrogateescape") as f:
            self.assertTrue(f.read().endswith(run.stdout))
        self.assertEqual(checkout.read("src/small.cpp"), SMALL)
        self.assertEqual(checkout.read("build/built.cpp"), SMALL)

    def test_a_test_that_hangs_catches_the_fault_and_is_ended(self):
        checkout = Checkout({"src/small.cpp": SMALL})
        run = checkout.run("--timeout", "1", test=HANGING_TEST)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("caught 1 / 2 planted that compiled", run.stdout)
        with open(checkout.path("build/test.pid")) as f:
            self.assertTrue(gone(int(f.read())))

    def test_plants_nothing_while_the_tests_fail_without_a_fault(self):
        checkout = Checkout({"src/small.cpp": SMALL})
        run = checkout.run(test="cat src/small.cpp >>build/tested; false")
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertIn("the tests fail without a fault planted", run.stderr)
        self.assertEqual(checkout.read("build/tested"), SMALL)

    def test_an_interrupted_run_puts_the_file_back_and_rebuilds(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                checkout = Checkout({"src/small.cpp": SMALL})
                run = subprocess.Popen(checkout.command(test=HANGING_TEST), cwd=checkout.root,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                wait_for(checkout.path("build/test.pid"))
                self.assertEqual(checkout.read("src/small.cpp"), SMALL.replace(b"true", b"false"))
                run.send_signal(sig)
                _, stderr = run.communicate(timeout=30)
                self.assertEqual(run.returncode, 128 + sig, stderr)
                self.assertEqual(checkout.read("src/small.cpp"), SMALL)
                self.assertEqual(checkout.read("build/built.cpp"), SMALL)
                with open(checkout.path("build/test.pid")) as f:
                    self.assertTrue(gone(int(f.read())))

    def test_the_next_run_puts_back_what_a_killed_run_left(self):
        checkout = Checkout({"src/small.cpp": SMALL})
        run = subprocess.Popen(checkout.command(test=HANGING_TEST), cwd=checkout.root,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(checkout.path("build/test.pid"))
        run.kill()
        run.wait()
        with open(checkout.path("build/test.pid")) as f:
            os.kill(int(f.read()), signal.SIGKILL)
        self.assertEqual(checkout.read("src/small.cpp"), SMALL.replace(b"true", b"false"))

        # Were the fault not put back first, this run would take it for the original.
        again = checkout.run("--seed", "7", test="true")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("put back src/small.cpp", again.stderr)
        self.assertEqual(checkout.read("src/small.cpp"), SMALL)
        self.assertEqual(checkout.read("build/built.cpp"), SMALL)


if __name__ == "__main__":
    unittest.main()
