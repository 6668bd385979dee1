// -diagnose in a simulated Mac: the four facts from what profiles and the log tool print, the
// report on standard output and in the system log, each way a tool can fail the diagnosis, and a
// report that standard output does not take. A diagnosis only reads: it never writes the tool's
// folder.
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

using text::LogEntry;
using text::ServerRequest;
using text::SyslogEntry;

const std::string kOK = text::kServerOK;
const std::string kIdentityFailure = text::kIdentityFailure;
const std::string kOsUpdate = ServerRequest("ScheduleOSUpdate");
const std::string kOtherRequest = ServerRequest("InstalledApplicationList");

struct FactCase {
  std::string name;
  std::function<void(World&)> change;  // applied to a healthy Mac
  std::string report;
  std::vector<Call> calls;
};

// Cases show by name in failure messages.
void PrintTo(const FactCase& c, std::ostream* out) { *out << c.name; }

class DiagnoseFacts : public SimulatedMacTest<FactCase> {};

TEST_P(DiagnoseFacts, PrintsTheReportAndLogsIt) {
  const FactCase& c = GetParam();
  World world = HealthyMac();
  c.change(world);
  const Outcome outcome = RunTool(world, {"-diagnose"});
  EXPECT_EQ(outcome.out, c.report);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(LoggedExactly(outcome, world, {}, c.report));
  EXPECT_EQ(outcome.calls, c.calls);
  EXPECT_TRUE(outcome.files.empty()) << ::testing::PrintToString(outcome.files);
}

const FactCase kFacts[] = {
    {"Healthy", [](World&) {}, DiagnoseReport(true, false, false, false), Diagnosis()},
    {"NotEnrolledRunsNoLogQuery",
     [](World& w) { w.Answer(kProfiles, Prints(text::Enrollment(false))); },
     DiagnoseReport(false, false, false, false),
     {EnrollmentCheck()}},
    {"EnrollmentWordsInAnotherCaseAreNotEnrollment",
     [](World& w) { w.Answer(kProfiles, Prints("MDM Enrollment: Yes\nmdm enrollment: yes\n")); },
     DiagnoseReport(false, false, false, false),
     {EnrollmentCheck()}},
    {"EnrollmentAnywhereInTheOutput",
     [](World& w) { w.Answer(kProfiles, Prints("Enrolled via DEP: No\nMDM enrollment: Yes")); },
     DiagnoseReport(true, false, false, false), Diagnosis()},
    {"ClientStuckWhenNoResponseIn90Minutes",
     [](World& w) { SetClientLog(w, text::LogHeader() + LogEntry("13:31", kOtherRequest)); },
     DiagnoseReport(true, false, true, false), Diagnosis()},
    {"ClientStuckWhenTheQueryIsEmpty", [](World& w) { SetClientLog(w, ""); },
     DiagnoseReport(true, false, true, false), Diagnosis()},
    {"IdentityErrorAfterTheLastResponse",
     [](World& w) {
       SetIdentityLog(w, LogEntry("08:00", kOK) + LogEntry("09:12", kIdentityFailure));
     },
     DiagnoseReport(true, true, false, false), Diagnosis()},
    {"IdentityErrorOnALastLineWithoutNewline",
     [](World& w) {
       std::string day = LogEntry("08:00", kOK) + LogEntry("09:12", kIdentityFailure);
       day.pop_back();
       SetIdentityLog(w, day);
     },
     DiagnoseReport(true, true, false, false), Diagnosis()},
    {"IdentityErrorHealedByALaterResponse",
     [](World& w) {
       SetIdentityLog(w, LogEntry("08:00", kIdentityFailure) + LogEntry("09:12", kOK));
     },
     DiagnoseReport(true, false, false, false), Diagnosis()},
    {"UpdatesStuckWhenAnOsUpdateCommandIsTheLastRequest",
     [](World& w) {
       SetUpdatesLog(w, SyslogEntry("08:00", kOK) + SyslogEntry("11:07", kOsUpdate) +
                            SyslogEntry("11:08", kOtherRequest));
     },
     DiagnoseReport(true, false, false, true), Diagnosis()},
    {"UpdatesNotStuckWhenAResponseFollowsTheOsUpdate",
     [](World& w) {
       SetUpdatesLog(w, SyslogEntry("08:00", kOsUpdate) + SyslogEntry("08:01", kOK));
     },
     DiagnoseReport(true, false, false, false), Diagnosis()},
    {"AllFourFacts",
     [](World& w) {
       SetClientLog(w, "");
       SetIdentityLog(w, LogEntry("09:12", kIdentityFailure));
       SetUpdatesLog(w, SyslogEntry("11:07", kOsUpdate));
     },
     DiagnoseReport(true, true, true, true), Diagnosis()},
};

INSTANTIATE_TEST_SUITE_P(Facts, DiagnoseFacts, ::testing::ValuesIn(kFacts),
                         [](const auto& info) { return info.param.name; });

struct ErrorCase {
  std::string name;
  std::function<void(World&)> change;  // applied to a healthy Mac
  std::string message;
  std::vector<Call> calls;
};

// Cases show by name in failure messages.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class DiagnoseErrors : public SimulatedMacTest<ErrorCase> {};

TEST_P(DiagnoseErrors, LogsTheErrorChainAndExitsWith1) {
  const ErrorCase& c = GetParam();
  World world = HealthyMac();
  c.change(world);
  const Outcome outcome = RunTool(world, {"-diagnose"});
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_TRUE(LoggedExactly(outcome, world, {c.message}, ""));
  EXPECT_EQ(outcome.calls, c.calls);
  EXPECT_TRUE(outcome.files.empty()) << ::testing::PrintToString(outcome.files);
}

const ErrorCase kErrors[] = {
    {"ProfilesFails",
     [](World& w) { w.Answer(kProfiles, ExitsWith(1, "E\n", text::Enrollment(true))); },
     "error diagnosing: error checking if device is mdm enrolled: error code checking mdm "
     "enrolled status[1]: E\n",
     {EnrollmentCheck()}},
    {"ProfilesKilledBySignal",
     [](World& w) { w.Answer(kProfiles, KilledBy(SIGKILL, "profiles: interrupted")); },
     "error diagnosing: error checking if device is mdm enrolled: error code checking mdm "
     "enrolled status[-1]: profiles: interrupted",
     {EnrollmentCheck()}},
    {"ProfilesMissing",
     [](World& w) { w.missingTools.push_back(kProfiles); },
     "error diagnosing: error checking if device is mdm enrolled: error running command to check "
     "mdm enrollment status: error running command: fork/exec /usr/bin/profiles: no such file or "
     "directory",
     {}},
    {"ClientQueryFailsWithAPerCentSign",
     [](World& w) { w.Answer(kLog, ExitsWith(3, "log: 100% of %s failed\n"), kClientWindow); },
     "error diagnosing: error checking if mdm client is stuck: error code checking mdm stuck "
     "status[3]: log: 100% of %s failed\n",
     {EnrollmentCheck(), ClientQuery()}},
    {"LogMissing",
     [](World& w) { w.missingTools.push_back(kLog); },
     "error diagnosing: error checking if mdm client is stuck: error running command to check mdm "
     "stuck status: error running command: fork/exec /usr/bin/log: no such file or directory",
     {EnrollmentCheck()}},
    {"LogNotExecutable",
     [](World& w) {
       w.missingTools.push_back(kLog);
       w.Put(File(kLog, "#!/bin/sh\n", 0644));
     },
     "error diagnosing: error checking if mdm client is stuck: error running command to check mdm "
     "stuck status: error running command: fork/exec /usr/bin/log: permission denied",
     {EnrollmentCheck()}},
    {"IdentityQueryKilledBySignal",
     [](World& w) { w.Answer(kLog, KilledBy(SIGTERM), kIdentityWindow); },
     "error diagnosing: error checking for mdm identity error: error code checking mdm identity "
     "error[-1]: ",
     {EnrollmentCheck(), ClientQuery(), IdentityQuery()}},
    {"UpdatesQueryFailsAfterTheOthersSucceeded",
     [](World& w) {
       w.Answer(kLog, ExitsWith(1, "bad predicate\n", SyslogEntry("11:07", kOsUpdate)),
                kUpdatesWindow);
     },
     "error diagnosing: error checking if mdm updates is stuck: error code checking software "
     "update stuck status[1]: bad predicate\n",
     Diagnosis()},
};

INSTANTIATE_TEST_SUITE_P(Errors, DiagnoseErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return info.param.name; });

struct LostCase {
  std::string name;
  StandardOutput output;
  std::string reason;
};

// Cases show by name in failure messages.
void PrintTo(const LostCase& c, std::ostream* out) { *out << c.name; }

class LostReport : public SimulatedMacTest<LostCase> {};

// A report that standard output does not take whole is no success: the failure is logged, the
// system log still gets the report, and the status is 1 (a reader that has gone does not end the
// tool by SIGPIPE).
TEST_P(LostReport, IsLoggedAndEndsWithStatus1) {
  const LostCase& c = GetParam();
  const World world = HealthyMac();
  const Outcome outcome = RunTool(world, {"-diagnose"}, c.output);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_TRUE(LoggedExactly(outcome, world,
                            {"error writing report: write standard output: " + c.reason},
                            DiagnoseReport(true, false, false, false)));
  EXPECT_EQ(outcome.calls, Diagnosis());
  EXPECT_TRUE(outcome.files.empty()) << ::testing::PrintToString(outcome.files);
}

const LostCase kLost[] = {
    {"FullDevice", StandardOutput::FullDevice, "no space left on device"},
    {"ClosedPipe", StandardOutput::ClosedPipe, "broken pipe"},
};

INSTANTIATE_TEST_SUITE_P(Outputs, LostReport, ::testing::ValuesIn(kLost),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvarin::sim
