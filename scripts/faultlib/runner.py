"""The builds and the tests that each fault is tried with."""

import json
import os
import re
import resource
import signal
import subprocess
import time
from collections import namedtuple

from .report import duration, say
from .sources import read_text

Outcome = namedtuple("Outcome", "status by")  # status: caught, survived, uncompiled

# No file that a build or a test writes may grow beyond this: a planted fault that makes a write
# loop forever (a pointer that no longer moves on) ends with SIGXFSZ, which counts as caught,
# instead of filling the disk before the run's time is up.
MAX_FILE_BYTES = 4 << 30


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (MAX_FILE_BYTES, MAX_FILE_BYTES))

# The tests that run each packaging script, before the whole suite.
PACKAGING_TESTS = {
    "packaging/postinstall.in": ["tests/system/postinstall_test.cpp"],
    "packaging/uninstall.sh.in": ["tests/system/uninstall_test.cpp"],
    "packaging/inventory-report.in": ["tests/system/inventory_report_test.cpp",
                                      "tests/system/check_test.cpp",
                                      "tests/system/extension_attributes_test.cpp"],
    "packaging/extension-attribute.sh.in": ["tests/system/extension_attributes_test.cpp"],
    "packaging/last-heal.sh.in": ["tests/system/extension_attributes_test.cpp"],
    "packaging/sh/root-only.sh": ["tests/system/inventory_report_test.cpp",
                                  "tests/system/postinstall_test.cpp"],
    "packaging/sh/launchd-job.sh": ["tests/system/postinstall_test.cpp",
                                    "tests/system/uninstall_test.cpp"],
    "packaging/sh/schedule-minute.sh": ["tests/system/postinstall_test.cpp"],
    "packaging/sh/status-record.sh": ["tests/system/inventory_report_test.cpp",
                                      "tests/system/check_test.cpp",
                                      "tests/system/extension_attributes_test.cpp",
                                      "tests/system/munki_condition_test.cpp"],
    "packaging/check.in": ["tests/system/check_test.cpp",
                           "tests/system/extension_attributes_test.cpp"],
    "packaging/health.sh.in": ["tests/system/extension_attributes_test.cpp"],
    "packaging/stuck-since.sh.in": ["tests/system/extension_attributes_test.cpp"],
    "packaging/munki-condition.sh.in": ["tests/system/munki_condition_test.cpp"],
}


class Runner:
    """Runs the builds and the tests, each in a process group of its own that is killed
    whole when it runs out of time or the run is interrupted."""

    def __init__(self, root, state, preset, build_command, test_command, timeout):
        self.root = root
        self.log = os.path.join(state, "last.log")
        self.preset = preset
        self.build_command = build_command
        self.test_command = test_command
        self.timeout = timeout
        self.binaries = {}  # test source -> (target, binary, working folder)
        self.times = {}  # binary -> seconds it took without a fault
        self.suite_time = None

    def run(self, command, timeout=None, cwd=None):
        """The command's exit status; None when it ran out of time."""
        with open(self.log, "ab") as log:
            log.write(("$ %s\n" % " ".join(command)).encode())
            log.flush()
            process = subprocess.Popen(command, cwd=cwd or self.root, stdin=subprocess.DEVNULL,
                                       stdout=log, stderr=subprocess.STDOUT,
                                       start_new_session=True, preexec_fn=limit_file_size)
            started = time.monotonic()
            ended = "interrupted"
            try:
                status = process.wait(timeout=timeout)
                ended = "status %d" % status
                return status
            except subprocess.TimeoutExpired:
                ended = "out of time"
                return None
            finally:
                end_group(process)
                log.write(("# %s after %s\n" % (
                    ended, duration(time.monotonic() - started))).encode())

    def build(self, targets=()):
        if self.build_command:
            return self.run(["sh", "-c", self.build_command]) == 0
        if not os.path.exists(os.path.join(self.root, "build", self.preset, "build.ninja")):
            if self.run(["cmake", "--preset", self.preset]) != 0:
                return False
        command = ["cmake", "--build", "--preset", self.preset]
        if targets:
            command += ["--target"] + sorted(targets)
        return self.run(command) == 0

    def suite(self, timeout=None):
        if self.test_command:
            return self.run(["sh", "-c", self.test_command], timeout)
        jobs = str(os.cpu_count() or 1)
        return self.run(["ctest", "--preset", self.preset, "--parallel", jobs,
                         "--stop-on-failure", "--label-exclude", "^scripts$"], timeout)

    def learn_tests(self):
        """Where each test source's binary is, from the build's compile database and CTest."""
        if self.build_command or self.test_command:
            return
        build = os.path.join(self.root, "build", self.preset)
        with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
            commands = json.load(f)
        targets = {}
        for entry in commands:
            source = os.path.relpath(os.path.join(entry["directory"], entry["file"]), self.root)
            m = re.search(r"CMakeFiles/([^/]+)\.dir/", entry.get("output", "") or
                          entry.get("command", ""))
            if source.startswith("tests/") and m:
                targets[source] = m.group(1)
        listing = subprocess.run(["ctest", "--preset", self.preset, "--show-only=json-v1"],
                                 cwd=self.root, capture_output=True, text=True, check=True)
        places = {}
        for test in json.loads(listing.stdout).get("tests", []):
            command = test.get("command") or []
            if not command:
                continue
            folder = next((p["value"] for p in test.get("properties", [])
                           if p["name"] == "WORKING_DIRECTORY"), build)
            places.setdefault(os.path.basename(command[0]), (command[0], folder))
        for source, target in targets.items():
            if target in places:
                self.binaries[source] = (target,) + places[target]

    def own_tests(self, path):
        """The test sources of the component in `path`."""
        if path in PACKAGING_TESTS:
            return [s for s in PACKAGING_TESTS[path] if s in self.binaries]
        if not path.startswith("src/"):
            return []
        folder, name = os.path.split(path[len("src/"):])
        stem = os.path.splitext(name)[0]
        twin = "tests/%s/%s_test.cpp" % (folder, stem) if folder else "tests/%s_test.cpp" % stem
        if twin in self.binaries:
            return [twin]
        header = re.compile(r'#include\s+"%s"' % re.escape(
            os.path.join(folder, stem + ".hpp")))
        includers = [s for s in self.binaries
                     if header.search(read_text(self.root, s))]
        if includers:
            return sorted(includers)
        return sorted(s for s in self.binaries if os.path.dirname(s) == "tests/" + folder)

    def baseline(self, paths):
        """Builds and runs, without a fault, the tests that the faults will run; says what
        fails."""
        say("building and running the tests without a fault")
        if not self.build():
            return "the build fails"
        self.learn_tests()
        for source in sorted({s for p in paths for s in self.own_tests(p)}):
            target, binary, folder = self.binaries[source]
            started = time.monotonic()
            if self.run([binary], timeout=self.timeout or 600, cwd=folder) != 0:
                return "%s fails" % target
            self.times[binary] = time.monotonic() - started
        started = time.monotonic()
        if self.suite(self.timeout or 3600) != 0:
            return "the tests fail"
        self.suite_time = time.monotonic() - started
        return None

    def limit(self, seconds):
        return self.timeout or max(60.0, 5 * seconds + 30)

    def try_fault(self, path):
        own = self.own_tests(path)
        if own:
            if not self.build({self.binaries[s][0] for s in own}):
                return Outcome("uncompiled", None)
            for source in own:
                target, binary, folder = self.binaries[source]
                status = self.run([binary], self.limit(self.times.get(binary, 60)), folder)
                if status != 0:
                    return Outcome("caught", target + (" (out of time)" if status is None else ""))
        if not self.build():
            return Outcome("uncompiled", None)
        status = self.suite(self.limit(self.suite_time or 600))
        if status != 0:
            return Outcome("caught", "the suite" + (" (out of time)" if status is None else ""))
        return Outcome("survived", None)


def end_group(process):
    """Ends the process and every process of its group."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=2)
        except subprocess.TimeoutExpired:
            continue
        if sig == signal.SIGTERM:
            try:  # what is left of the group after its leader ended
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            return
