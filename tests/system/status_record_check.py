"""Reads a status record that mdm-kelvarin wrote with Python's own property-list reader
(plistlib) and checks that each key has the type the record gives it.

Usage: status_record_check.py FILE. Prints each problem on a line of its own and ends with status
1 when there is one, 0 otherwise. It knows the record's keys independently of the tool's code: a
reader that the tool's writer must satisfy, as the tools of a fleet read the file.
"""

import datetime
import plistlib
import sys

TEXT, INTEGER, BOOLEAN, DATE, DATES = "string", "integer", "boolean", "date", "array of dates"

KEYS = {
    "Version": TEXT,
    "Mode": TEXT,
    "LastRunStart": DATE,
    "LastRunEnd": DATE,
    "LastExitStatus": INTEGER,
    "LastError": TEXT,
    "LastSuccessfulRun": DATE,
    "MDMEnrolled": BOOLEAN,
    "MDMIdentityError": BOOLEAN,
    "MDMClientStuck": BOOLEAN,
    "MDMSoftwareUpdatesStuck": BOOLEAN,
    "MDMClientRestarted": BOOLEAN,
    "SoftwareUpdateDaemonRestarted": BOOLEAN,
    "LastMDMKickstart": DATE,
    "LastSoftwareUpdateDaemonKickstart": DATE,
    "MDMIdentityErrorSince": DATE,
    "MDMClientStuckSince": DATE,
    "MDMSoftwareUpdatesStuckSince": DATE,
    "MDMIdentityErrorRuns": INTEGER,
    "MDMClientStuckRuns": INTEGER,
    "MDMSoftwareUpdatesStuckRuns": INTEGER,
    "MDMKickstarts": DATES,
    "SoftwareUpdateDaemonKickstarts": DATES,
    "MDMClientRecoveredAfterKickstart": BOOLEAN,
    "CaptureResult": TEXT,
    "LastCapture": DATE,
}
# Keys that every record holds, whatever the heal did.
ALWAYS = ["Version", "Mode", "LastRunStart", "LastRunEnd", "LastExitStatus",
          "MDMClientRestarted", "SoftwareUpdateDaemonRestarted"]


def is_date(value):
    # plistlib gives a date as a datetime without a zone, in UTC; the record holds whole seconds.
    return (isinstance(value, datetime.datetime) and value.tzinfo is None
            and value.microsecond == 0)


def problems(record):
    if not isinstance(record, dict):
        return ["the root is a %s, not a dictionary" % type(record).__name__]
    found = []
    for key, value in record.items():
        kind = KEYS.get(key)
        if kind is None:
            found.append("%s: not a key of the record" % key)
        elif kind == TEXT and not (isinstance(value, str) and value):
            found.append("%s: %r is no text" % (key, value))
        elif kind == INTEGER and type(value) is not int:  # a bool is an int to Python
            found.append("%s: %r is no integer" % (key, value))
        elif kind == BOOLEAN and type(value) is not bool:
            found.append("%s: %r is no boolean" % (key, value))
        elif kind == DATE and not is_date(value):
            found.append("%s: %r is no date to the second" % (key, value))
        elif kind == DATES and not (isinstance(value, list) and value
                                    and all(is_date(item) for item in value)
                                    and value == sorted(value)):
            found.append("%s: %r is no list of dates, oldest first" % (key, value))
    for key in ALWAYS:
        if key not in record:
            found.append("%s: missing" % key)
    if record.get("Mode") not in ("heal", "force-heal"):
        found.append("Mode: %r is neither heal nor force-heal" % record.get("Mode"))
    for key in ("MDMIdentityErrorRuns", "MDMClientStuckRuns", "MDMSoftwareUpdatesStuckRuns"):
        if type(record.get(key, 0)) is int and record.get(key, 0) < 0:
            found.append("%s: negative" % key)
    return found


def main():
    with open(sys.argv[1], "rb") as file:
        content = file.read()
    try:
        record = plistlib.loads(content, fmt=plistlib.FMT_XML)
    except Exception as error:  # any failure to read is the finding
        print("plistlib cannot read it: %s" % error)
        return 1
    found = problems(record)
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
