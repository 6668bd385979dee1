// What the system tests share: the fixture that runs the binary in a simulated Mac (and skips,
// saying why, where none can be built), the calls every diagnosis makes, and the check of the
// tool's log lines on standard error and in the system log.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "real_outputs.hpp"
#include "sim_mac.hpp"
#include "worlds.hpp"

namespace kelvarin::sim {

// Readable values in failure messages.
void PrintTo(const Call& call, std::ostream* out);
void PrintTo(const File& file, std::ostream* out);
void PrintTo(const SysLogMessage& message, std::ostream* out);

// The calls of one diagnosis, in the order the tool makes them.
Call EnrollmentCheck();
Call ClientQuery();
Call IdentityQuery();
Call UpdatesQuery();
std::vector<Call> Diagnosis();  // the four above
// The calls of a heal after its diagnosis: the OS version, the free space and the capture, the
// kickstart of the MDM client and the four commands that kickstart the software update daemon.
Call VersionCheck();
Call DiskInfoCheck();
Call Capture();
Call MdmKickstart();
std::vector<Call> SoftwareUpdateKickstart();
// Calls one after the other.
std::vector<Call> operator+(std::vector<Call> calls, const std::vector<Call>& more);
std::vector<Call> operator+(std::vector<Call> calls, const Call& more);

// The diagnose report of these facts.
std::string DiagnoseReport(bool enrolled, bool identityError, bool clientStuck, bool updatesStuck);
// The heal report: the diagnose report, then the restarts of this heal and the last kickstarts
// before it in the report's time form (kNever for none).
std::string HealReport(const std::string& diagnoseReport, bool mdmRestarted,
                       bool softwareUpdateRestarted, const std::string& lastMdmKickstart,
                       const std::string& lastSoftwareUpdateKickstart);
inline constexpr const char* kNever = "0001-01-01 00:00:00 +0000 UTC";

// What a heal logs about the capture: the settings file was missing (and is written with its
// defaults), captures are not allowed, or a capture was made.
inline constexpr const char* kSettingsNotFound =
    "Kelvarin configuration file not found, using default values";
inline constexpr const char* kCaptureRefused =
    "A system diagnosis has not been created: Allow Automatic System Diagnosis Creation' is "
    "disabled";
std::string Captured(bool clientStuck, bool updatesStuck);

// A test that runs the binary in a simulated Mac; skipped, with the reason, where none can be made.
class OnSimulatedMac : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = UnavailableReason()) GTEST_SKIP() << "simulated Mac unavailable: " << *reason;
  }
};

// The same for a parameterised test, one case at a time.
template <class Case>
class SimulatedMacTest : public OnSimulatedMac, public ::testing::WithParamInterface<Case> {};

// Runs the binary with `args` in `world`; a failure of the simulation fails the test.
Outcome RunTool(const World& world, const std::vector<std::string>& args,
                const std::string& argv0 = "mdm-kelvarin");
// The same with standard output where `output` says instead of captured.
Outcome RunTool(const World& world, const std::vector<std::string>& args, StandardOutput output);
// Runs `program`, a path in the Mac (such as a script the test put there), with `args`, in
// `world`; the tool stands at the world's toolPath.
Outcome RunProgram(const World& world, const std::string& program,
                   const std::vector<std::string>& args);

// Expected texts may hold three placeholders for clock readings that the tool takes during the
// run, each matching only a second of the run, the first two in the world's zone:
//   {now}    the log form, "2024-03-05 14:07:09.123456 +0100 CET m=+0.012345678"
//   {stamp}  the state file's form, "2024-03-05T14:07:09.123456+01:00"
//   {date}   the status record's form, in UTC to the second: "2024-03-05T13:07:09Z"
inline constexpr const char* kNow = "{now}";
inline constexpr const char* kStamp = "{stamp}";
inline constexpr const char* kDate = "{date}";

// `actual` is `expected` with its placeholders filled by clock readings of the run.
::testing::AssertionResult MatchesRun(const std::string& actual, const std::string& expected,
                                      const Outcome& outcome, const World& world);

// The tool logged exactly `messages`, in order: each on standard error as one line with the
// local date and time of the run in the world's zone ("YYYY/MM/DD HH:MM:SS "), and each as a
// system-log message at notice priority in the user facility (<13>); the system log then holds
// `report` when it is not empty, and nothing more.
::testing::AssertionResult LoggedExactly(const Outcome& outcome, const World& world,
                                         const std::vector<std::string>& messages,
                                         const std::string& report);
// The same, then `after` logged once the report was (what a heal logs about its status record):
// on standard error after `messages`, in the system log after the report.
::testing::AssertionResult LoggedExactly(const Outcome& outcome, const World& world,
                                         const std::vector<std::string>& messages,
                                         const std::string& report,
                                         const std::vector<std::string>& after);

// The tool's folder holds exactly `files`, in any order (paths, kinds, modes, and bytes with
// placeholders). A status record it holds must also be read by Python's plistlib with the types of
// its keys (ReadByPlistlib).
::testing::AssertionResult FilesAre(const Outcome& outcome, const World& world,
                                    std::vector<File> files);

// Whether Python's plistlib reads `record` with the type the status record gives each of its keys
// (tests/system/status_record_check.py); passes, saying nothing, where the build found no Python.
::testing::AssertionResult ReadByPlistlib(const std::string& record);
// Whether the build found Python, and so ReadByPlistlib reads the records.
bool PlistlibReadsRecords();

// The status record as the tool writes it, from its entries: each key with its value's element
// or elements, as the helpers below make them, which may hold the placeholders above. The keys
// come out sorted, as the tool writes them.
using RecordEntries = std::map<std::string, std::string>;
std::string RecordBytes(const RecordEntries& entries);
// A text as the content of an XML element: &, < and > as references.
std::string XmlEscaped(const std::string& text);
std::string PlistString(const std::string& text);
std::string PlistInteger(long long value);
std::string PlistBoolean(bool value);
// A date element of a date text: kDate, or DateText's.
std::string PlistDate(const std::string& date);
// An array of dates, oldest first.
std::string PlistDates(const std::vector<std::string>& dates);
// A second as the record writes it: "2024-03-05T13:07:09Z".
std::string DateText(std::time_t t);
// The text of the date under `key` in a record the tool wrote; "" when it holds none.
std::string DateIn(const std::string& record, const std::string& key);

// Times as the tool writes them, for a second `t` in the zone `tz`: the log and report form
// ("2024-03-05 14:07:09 +0100 CET") and the state file's ("2024-03-05T14:07:09+01:00").
std::string TimeText(std::time_t t, const std::string& tz);
std::string Rfc3339(std::time_t t, const std::string& tz);

// The sample `name` of the real-outputs file `file`; a sample that cannot be read fails the test
// and gives an empty one.
Sample RealSample(const std::string& file, const std::string& name);

// Every sample of the real-outputs file `file` is one of `cases`, or one of `notOutputs` (texts
// kept beside the outputs, such as a quoted statement, that no tool prints), and each name
// stands for a sample of the file.
::testing::AssertionResult CoversEverySample(const std::string& file,
                                             const std::vector<std::string>& cases,
                                             const std::vector<std::string>& notOutputs);
// The same for a case table whose member `sample` names each case's sample.
template <class Case, std::size_t N>
::testing::AssertionResult CoversEverySample(const std::string& file, const Case (&cases)[N],
                                             std::string Case::*sample,
                                             const std::vector<std::string>& notOutputs) {
  std::vector<std::string> names;
  for (const Case& c : cases) names.push_back(c.*sample);
  return CoversEverySample(file, names, notOutputs);
}

// A case's name for the test list: letters and digits of `text`, the rest as "_".
std::string CaseName(const std::string& text);

}  // namespace kelvarin::sim
