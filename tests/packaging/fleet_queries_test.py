#!/usr/bin/env python3
"""The osquery query pack and the Fleet policies as the build makes them, run in SQLite on what
osquery's plist table gives for status records.

osquery's plist table (its definition darwin/plist.table;
osquery/tables/system/darwin/preferences.cpp, genOSXPlist and genOSXPlistPrefValue;
osquery/utils/darwin/plist.mm, parsePlist, filterDictionary, filterArray and getValue) has the
columns key, subkey, value and path, and gives:
  - a row per top-level key whose value is no array or dictionary, with subkey "";
  - a row per element of a top-level array, each with the array's key and subkey "" (the index is
    added only below the top level), and one row with value "" for an empty array;
  - a row per key of a dictionary, its subkey the path of keys joined by "/";
and renders a value as text: a string as it is, a number by NSNumber's stringValue (an integer in
decimal; a boolean, which Foundation hands over as an NSNumber and which getValue tests for
NSNumber before YES and NO, as "1" or "0"), a date as the seconds since 1970, a double by
NSNumber's stringValue ("%0.16g": whole seconds without a point), data in base64.

Each record is rendered so, once with the booleans as osquery renders them and once as "true"
and "false" (which the queries also take), loaded into a table of those columns beside the rows of
another property list, and each shipped query runs on it.

Usage: fleet_queries_test.py PACK POLICIES RECORD_PATH [unittest arguments]
"""
import base64
import datetime
import json
import os
import plistlib
import re
import sqlite3
import sys
import time
import unittest

PACK, POLICIES, RECORD = sys.argv[1:4]
HEALTHY = "MDM client healthy"
HEAL_RAN = "mdm-kelvarin heal ran in the last 2 hours"


def render(value, booleans):
    """osquery's getValue: the text of a value that is no array or dictionary."""
    if isinstance(value, bool):
        return booleans[0] if value else booleans[1]
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return "%.16g" % value
    if isinstance(value, datetime.datetime):
        seconds = value.replace(tzinfo=datetime.timezone.utc).timestamp()
        return "%.16g" % seconds
    if isinstance(value, bytes):
        return base64.b64encode(value).decode()
    return value


def tree(value, booleans):
    """filterDictionary and filterArray: a property tree, (data, [(name, child)])."""
    if isinstance(value, dict):
        children = []
        for key, item in value.items():
            children.append((key, tree(item, booleans)))
        return ("", children)
    if isinstance(value, list):
        return ("", [("", tree(item, booleans)) for item in value])
    return (render(value, booleans), [])


def rows_of(node, row, level, rows):
    """genOSXPlistPrefValue."""
    data, children = node
    if not children:
        rows.append(dict(row, value=data))
        return
    for name, child in children:
        r = dict(row)
        if r["subkey"]:
            r["subkey"] += "/"
            if not name:
                r["subkey"] += str(level)
                level += 1
        r["subkey"] += name
        rows_of(child, r, level, rows)


def plist_rows(path, data, booleans):
    """genOSXPlist: the rows of the property list `data` at `path`."""
    value = plistlib.loads(data)
    rows = []
    for key, node in tree(value, booleans)[1]:
        rows_of(node, {"path": path, "key": key, "subkey": ""}, 0, rows)
    return rows


# Each document that `fleetctl apply` takes is one policy: Fleet's version and kind, then one
# key, alone on its line, that opens the mapping of the policy's fields.
POLICY_VERSION_AND_KIND = ["apiVersion: v1", "kind: policy"]


def fleet_policies(text):
    """The policies of the YAML file, which holds only documents of this form: the lines of
    POLICY_VERSION_AND_KIND, the key that opens the fields, then, each two spaces in,
          name: NAME
          platform: darwin
          description: >-      (folded, 4 spaces in)
          resolution: >-
          query: |             (literal, 4 spaces in)
    and comment lines before the first. Any other line fails the test."""
    policies = []
    for document in text.split("\n---\n"):
        lines = [line for line in document.split("\n") if line and not line.startswith("#")]
        assert lines[:2] == POLICY_VERSION_AND_KIND, lines[:2]
        assert re.fullmatch(r"[a-z]+:", lines[2]), lines[2]
        fields, block, style = {}, None, None
        for line in lines[3:]:
            if line.startswith("    ") and block:
                fields[block].append(line[4:])
                continue
            assert line.startswith("  ") and not line.startswith("   "), line
            name, _, value = line[2:].partition(": ")
            if value in ("|", ">-"):
                block, style = name, value
                fields[name] = []
                fields[name + " style"] = value
            else:
                block = None
                fields[name] = value
        for name in list(fields):
            if name.endswith(" style"):
                continue
            if isinstance(fields[name], list):
                joined = "\n" if fields[name + " style"] == "|" else " "
                fields[name] = joined.join(fields[name]) + ("\n" if joined == "\n" else "")
        policies.append({k: v for k, v in fields.items() if not k.endswith(" style")})
    return policies


NOW = int(time.time())


def file_rows(record_exists, changes):
    """What osquery's file table gives for the record and each folder above it (its definition
    utility/file.table, osquery/tables/utility/file.cpp, genFileInfo: uid, mode as lsperms'
    four octal digits, symlink from lstat, type): root's, 0644 and 0755, with the changes
    given per path."""
    rows, path = [], RECORD
    while True:
        row = dict(path=path, uid=0, mode="0644" if path == RECORD else "0755", symlink=0,
                   type="regular" if path == RECORD else "directory")
        row.update(changes.get(path, {}))
        if path != RECORD or record_exists:
            rows.append(row)
        if path == "/":
            return rows
        path = os.path.dirname(path)


def utc(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).replace(tzinfo=None)


def heal(end, enrolled=True, identity=False, stuck=False, updates=False, **more):
    """A record of a heal that ended `end` seconds from now and diagnosed the facts given."""
    record = {
        "Version": "25",
        "Mode": "heal",
        "LastRunStart": utc(NOW + end - 40),
        "LastRunEnd": utc(NOW + end),
        "LastExitStatus": 0,
        "LastSuccessfulRun": utc(NOW + end),
        "MDMEnrolled": enrolled,
        "MDMIdentityError": identity,
        "MDMClientStuck": stuck,
        "MDMSoftwareUpdatesStuck": updates,
        "MDMClientRestarted": False,
        "SoftwareUpdateDaemonRestarted": False,
        "MDMIdentityErrorRuns": 0,
        "MDMClientStuckRuns": 0,
        "MDMSoftwareUpdatesStuckRuns": 0,
    }
    record.update(more)
    return {k: v for k, v in record.items() if v is not None}


FACTS = dict(MDMEnrolled=None, MDMIdentityError=None, MDMClientStuck=None,
             MDMSoftwareUpdatesStuck=None)

# Each case: a record (None for none), the health the pack's query gives (None for no row), and
# whether each policy passes.
CASES = {
    "Healthy": (heal(-600), "healthy", True, True),
    "HealthyNearlyTwoHoursAgo": (heal(-7140), "healthy", True, True),
    "HealthyTwoHoursAgo": (heal(-7200), "unknown", False, False),
    "ClientStuck": (heal(-600, stuck=True, MDMClientStuckSince=utc(NOW - 86400 * 3),
                         MDMClientStuckRuns=72), "unhealthy", False, True),
    "NotEnrolled": (heal(-600, enrolled=False), "unhealthy", False, True),
    "IdentityError": (heal(-600, identity=True), "unhealthy", False, True),
    "SoftwareUpdatesStuck": (heal(-600, updates=True), "unhealthy", False, True),
    # The facts of a heal that failed after its diagnosis stand; a heal succeeded 90 minutes ago.
    "FailedAfterTheDiagnosis": (heal(-600, LastExitStatus=1, LastError="error kickstarting",
                                     LastSuccessfulRun=utc(NOW - 5400)), "healthy", True, True),
    "FailingForThreeHours": (heal(-600, LastExitStatus=1, LastError="error diagnosing",
                                  LastSuccessfulRun=utc(NOW - 3 * 3600), **FACTS),
                             "unknown", False, False),
    "NeverSucceeded": (heal(-600, LastExitStatus=1, LastSuccessfulRun=None, **FACTS),
                       "unknown", False, False),
    "ForceHeal": (heal(-600, Mode="force-heal", **FACTS), "unknown", False, True),
    "FromTheFuture": (heal(3600), "unknown", False, False),
    "AFactOfAnotherType": (heal(-600, MDMClientStuck="no"), "unknown", False, True),
    "NoRecord": (None, None, False, False),
}


class Queries(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(PACK) as f:
            pack = json.load(f)
        cls.pack = pack
        with open(POLICIES) as f:
            cls.policies = fleet_policies(f.read())

    def test_pack_and_policies_are_for_macs(self):
        self.assertEqual(self.pack["platform"], "darwin")
        self.assertEqual(list(self.pack["queries"]), ["mdm_kelvarin_status"])
        status = self.pack["queries"]["mdm_kelvarin_status"]
        self.assertEqual(status["interval"], 3600)
        self.assertIs(status["snapshot"], True)
        self.assertEqual([p["name"] for p in self.policies], [HEALTHY, HEAL_RAN])
        for policy in self.policies:
            self.assertEqual(policy["platform"], "darwin")
            self.assertTrue(policy["description"] and policy["resolution"])

    def run_on(self, record, booleans, query, files=None):
        db = sqlite3.connect(":memory:")
        db.row_factory = sqlite3.Row
        db.execute("CREATE TABLE plist (key TEXT, subkey TEXT, value TEXT, path TEXT)")
        rows = plist_rows("/Library/Preferences/com.example.other.plist",
                          plistlib.dumps(heal(-60, stuck=True)), booleans)
        if record is not None:
            rows += plist_rows(RECORD, plistlib.dumps(record), booleans)
        db.executemany("INSERT INTO plist VALUES (:key, :subkey, :value, :path)", rows)
        db.execute("CREATE TABLE file (path TEXT, uid INTEGER, mode TEXT, symlink INTEGER, "
                   "type TEXT)")
        db.executemany("INSERT INTO file VALUES (:path, :uid, :mode, :symlink, :type)",
                       file_rows(record is not None, files or {}))
        return [dict(row) for row in db.execute(query)]

    def test_a_record_that_is_not_roots_alone_is_not_read(self):
        status = self.pack["queries"]["mdm_kelvarin_status"]["query"]
        queries = [status] + [p["query"] for p in self.policies]
        folder = os.path.dirname(RECORD)
        cases = {
            "another user's": {RECORD: dict(uid=501)},
            "writable by its group": {RECORD: dict(mode="0664")},
            "writable by others": {RECORD: dict(mode="0646")},
            "a link": {RECORD: dict(symlink=1)},
            "a folder": {RECORD: dict(type="directory")},
            "in a folder of another user's": {folder: dict(uid=501)},
            "in a folder others may write": {folder: dict(mode="0757")},
            "in a folder that is a link": {folder: dict(symlink=1)},
            "under a folder its group may write": {os.path.dirname(folder): dict(mode="0775")},
            "under a root others may write": {"/": dict(mode="1777")},
        }
        for booleans in (("1", "0"), ("true", "false")):
            for query in queries:
                self.assertEqual(len(self.run_on(heal(-600), booleans, query)), 1)
                for name, files in cases.items():
                    with self.subTest(name, booleans=booleans, query=query[:40]):
                        self.assertEqual(self.run_on(heal(-600), booleans, query, files), [])
        # Special bits and the owner's bits do not count.
        self.assertEqual(len(self.run_on(heal(-600), ("1", "0"), status,
                                         {RECORD: dict(mode="7755"), folder: dict(mode="1700")})),
                         1)

    def test_each_record(self):
        status = self.pack["queries"]["mdm_kelvarin_status"]["query"]
        queries = {p["name"]: p["query"] for p in self.policies}
        for booleans in (("1", "0"), ("true", "false")):
            for name, (record, health, healthy, ran) in CASES.items():
                with self.subTest(record=name, booleans=booleans):
                    rows = self.run_on(record, booleans, status)
                    self.assertEqual([row["health"] for row in rows], [health] if health else [])
                    self.assertEqual(len(self.run_on(record, booleans, queries[HEALTHY])),
                                     1 if healthy else 0)
                    self.assertEqual(len(self.run_on(record, booleans, queries[HEAL_RAN])),
                                     1 if ran else 0)

    def test_status_gives_every_key_of_the_record(self):
        record = heal(-600, stuck=True, updates=True,
                      MDMClientRestarted=True, SoftwareUpdateDaemonRestarted=True,
                      LastMDMKickstart=utc(NOW - 600), LastSoftwareUpdateDaemonKickstart=utc(NOW - 590),
                      MDMIdentityErrorSince=None, MDMClientStuckSince=utc(NOW - 7200),
                      MDMSoftwareUpdatesStuckSince=utc(NOW - 3600), MDMClientStuckRuns=3,
                      MDMSoftwareUpdatesStuckRuns=2,
                      MDMKickstarts=[utc(NOW - 86400 * 2), utc(NOW - 600)],
                      SoftwareUpdateDaemonKickstarts=[],
                      MDMClientRecoveredAfterKickstart=False, CaptureResult="created",
                      LastCapture=utc(NOW - 600), LastExitStatus=1, LastError="it's <late> & slow")
        status = self.pack["queries"]["mdm_kelvarin_status"]["query"]
        for booleans in (("1", "0"), ("true", "false")):
            with self.subTest(booleans=booleans):
                [row] = self.run_on(record, booleans, status)
                self.assertLessEqual(abs(row.pop("checked_at") - NOW), 60)
                self.assertEqual(row, {
                    "version": "25",
                    "mode": "heal",
                    "last_run_start": NOW - 640,
                    "last_run_end": NOW - 600,
                    "last_exit_status": 1,
                    "last_error": "it's <late> & slow",
                    "last_successful_run": NOW - 600,
                    "mdm_enrolled": 1,
                    "mdm_identity_error": 0,
                    "mdm_client_stuck": 1,
                    "mdm_software_updates_stuck": 1,
                    "mdm_client_restarted": 1,
                    "software_update_daemon_restarted": 1,
                    "last_mdm_kickstart": NOW - 600,
                    "last_software_update_daemon_kickstart": NOW - 590,
                    "mdm_identity_error_since": None,
                    "mdm_client_stuck_since": NOW - 7200,
                    "mdm_software_updates_stuck_since": NOW - 3600,
                    "mdm_identity_error_runs": 0,
                    "mdm_client_stuck_runs": 3,
                    "mdm_software_updates_stuck_runs": 2,
                    "mdm_kickstarts_30_days": 2,
                    "software_update_daemon_kickstarts_30_days": 0,
                    "mdm_client_recovered_after_kickstart": 0,
                    "capture_result": "created",
                    "last_capture": NOW - 600,
                    "health": "unhealthy",
                })

    def test_the_rendering_follows_osquery(self):
        # The rows of a nested record, as genOSXPlist gives them.
        data = plistlib.dumps({"On": True, "N": 7, "D": utc(1797563311), "S": "x",
                               "A": [utc(1797563311), False], "E": [],
                               "Dict": {"L": ["a", "b"]}})
        rows = sorted((r["key"], r["subkey"], r["value"]) for r in plist_rows("/p", data, ("1", "0")))
        self.assertEqual(rows, [
            ("A", "", "0"), ("A", "", "1797563311"), ("D", "", "1797563311"),
            ("Dict", "L/0", "a"), ("Dict", "L/1", "b"), ("E", "", ""), ("N", "", "7"),
            ("On", "", "1"), ("S", "", "x")])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
