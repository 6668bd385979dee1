// The entry's path through one run, in-process: the command line's own answers, then the mode
// that the flags choose, with the doctor's collaborators faked. The parser's cases are in
// flags_test.cpp; the whole binary's answers, on a simulated Mac, in
// tests/system/command_line_test.cpp.
#include "cli/entry.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/usage.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_collaborators.hpp"
#include "fakes/fake_command_runner.hpp"
#include "fakes/fake_status_store.hpp"
#include "fakes/log_capture.hpp"
#include "support/closed_pipe_output.hpp"
#include "support/output_capture.hpp"

namespace kelvarin {
namespace {

constexpr char kProgram[] = "mdm-kelvarin";
using SystemLog = std::vector<std::pair<int, std::string>>;

// What one run printed and logged.
struct Printed {
  std::string out;                    // standard output; "" when it was a closed pipe
  std::string err;                    // standard error besides the log lines
  std::vector<std::string> logLines;  // standard error's log lines, header "HEADER "
  SystemLog systemLog;                // priority and message
};

// Runs `run` with standard output captured, or leading into a closed pipe when `outputClosed`.
template <class Run>
Printed printedBy(bool outputClosed, const Run& run) {
  Printed printed;
  testing::LogCapture log;
  testing::OutputCapture standardError(STDERR_FILENO);
  if (outputClosed) {
    testing::ClosedPipeOutput standardOutput(STDOUT_FILENO);
    run();
  } else {
    testing::OutputCapture standardOutput(STDOUT_FILENO);
    run();
    printed.out = standardOutput.Text();
  }
  printed.err = standardError.Text();
  printed.logLines = log.standardError;
  printed.systemLog = log.systemLog;
  return printed;
}

// One answer of each kind; the parser's own cases are its table's.
TEST(Entry, AnswersTheCommandLineItself) {
  const std::string usage = UsageText(kProgram);
  const std::string refused = "invalid boolean value \"yes\" for -heal: parse error\n";
  const std::string lost = "error writing version: write standard output: broken pipe";
  struct Case {
    std::vector<std::string> args;
    bool outputClosed;
    std::optional<int> status;
    std::string out, err;
    std::vector<std::string> logLines = {};
    SystemLog systemLog = {};
  } cases[] = {
      {{"-heal=yes"}, false, 2, "", refused + usage},
      {{"-h", "-undefined"}, false, 0, "", usage},
      {{"-version", "-help"}, false, 0, "", usage},
      {{"-version", "-diagnose"}, false, 0, std::string(Version) + "\n", ""},
      {{"-version"}, true, 1, "", "", {"HEADER " + lost + "\n"}, {{5, lost}}},
      {{"-diagnose"}, false, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    std::optional<int> status;
    const Printed printed = printedBy(
        c.outputClosed, [&] { status = AnswerCommandLine(ParseFlags(c.args), kProgram); });
    const std::string args = ::testing::PrintToString(c.args);
    EXPECT_EQ(status, c.status) << args;
    EXPECT_EQ(printed.out, c.out) << args;
    EXPECT_EQ(printed.err, c.err) << args;
    EXPECT_EQ(printed.logLines, c.logLines) << args;
    EXPECT_EQ(printed.systemLog, c.systemLog) << args;
  }
}

// What goes wrong in a run of a mode.
enum class Fault { None, DiagnosisFails, StateUnreadable, OutputClosed };

// A Mac whose client is stuck on macOS 14.4, where nothing is kickstarted; no state file yet.
struct FakeMac {
  testing::FakeDiagnostics diagnostics;
  testing::FakeCommandRunner runner;
  testing::FakeStateProvider state;
  testing::FakeVersionManager versions;
  testing::FakeSystemDiagnostics capture;
  testing::FakeClock clock{Time::FromUnix(1709647629, 0, Zone::UTC())};
  testing::FakeStatusStore status;
  testing::Journal journal;
  explicit FakeMac(Fault fault) {
    diagnostics.results = {.IsMDMEnrolled = true, .IsMDMClientStuck = true};
    diagnostics.journal = &journal;
    state.journal = &journal;
    capture.journal = &journal;
    status.journal = &journal;
    versions.order = 1;
    if (fault == Fault::DiagnosisFails) {
      diagnostics.err = Error::New("error checking if device is mdm enrolled: x");
    }
    if (fault == Fault::StateUnreadable) {
      state.loadErr = Error::New("error reading state file :read /x: is a directory");
    }
  }
  int run(const Flags& flags) {
    const Doctor doctor(flags.ForceHeal, diagnostics, runner, state, versions, capture, clock);
    const Context ctx;
    return RunMode(ctx, flags, doctor, status, clock, kProgram);
  }
};

TEST(Entry, RunsTheModeTheFlagsChooseAndEndsWithItsStatus) {
  const std::string diagnosed =
      "MDMEnrolled: true\nMDMIdentityError: false\nMDMClientStuck: true\n"
      "MDMSoftwareUpdatesStuck: false\n";
  const std::string healed = diagnosed +
                             "MDMClientRestarted: false\nSoftwareUpdateDaemonRestarted: false\n"
                             "LastMDMKickstart: 0001-01-01 00:00:00 +0000 UTC\n"
                             "LastSoftwareUpdateDaemonKickstart: 0001-01-01 00:00:00 +0000 UTC\n";
  // A forced heal diagnoses nothing: its four facts read false.
  const std::string forced =
      "MDMEnrolled: false\nMDMIdentityError: false\nMDMClientStuck: false\n"
      "MDMSoftwareUpdatesStuck: false\nMDMClientRestarted: false\n"
      "SoftwareUpdateDaemonRestarted: false\nLastMDMKickstart: 0001-01-01 00:00:00 +0000 UTC\n"
      "LastSoftwareUpdateDaemonKickstart: 0001-01-01 00:00:00 +0000 UTC\n";
  const std::string captured =
      "A system diagnosis has been successfully created 2024-03-05 14:07:09 +0000 UTC "
      "(IsMDMClientStuck: true || IsMDMSoftwareUpdatesStuck: false)";
  const std::string capturedForced =
      "A system diagnosis has been successfully created 2024-03-05 14:07:09 +0000 UTC "
      "(IsMDMClientStuck: false || IsMDMSoftwareUpdatesStuck: false)";
  const std::string lost = "error writing report: write standard output: broken pipe";
  // Only the heal modes read and write the status record, at their end.
  const std::vector<std::string> diagnosing = {"diagnose"};
  const std::vector<std::string> healing = {"diagnose",   "load state",  "capture",
                                            "save state", "load status", "save status"};
  const std::vector<std::string> forcing = {"load state", "forced capture", "save state",
                                            "load status", "save status"};

  struct Case {
    std::vector<std::string> args;
    Fault fault = Fault::None;
    int status = 0;
    std::vector<std::string> journal = {};
    std::vector<std::string> logged = {};  // on standard error and in the system log, in order
    std::string report = {};  // on standard output (unless closed), then in the system log
    bool usage = false;       // the usage text on standard error
  } cases[] = {
      {.args = {"-diagnose"}, .journal = diagnosing, .report = diagnosed},
      {.args = {"-diagnose", "-heal"}, .journal = diagnosing, .report = diagnosed},
      {.args = {"-diagnose", "-force-heal"}, .journal = diagnosing, .report = diagnosed},
      {.args = {"-diagnose"},
       .fault = Fault::OutputClosed,
       .status = 1,
       .journal = diagnosing,
       .logged = {lost},
       .report = diagnosed},
      {.args = {"-diagnose"},
       .fault = Fault::DiagnosisFails,
       .status = 1,
       .journal = diagnosing,
       .logged = {"error diagnosing: error checking if device is mdm enrolled: x"}},
      {.args = {"-heal"}, .journal = healing, .logged = {captured}, .report = healed},
      {.args = {"-force-heal"}, .journal = forcing, .logged = {capturedForced}, .report = forced},
      {.args = {"-heal", "-force-heal"},
       .journal = forcing,
       .logged = {capturedForced},
       .report = forced},
      {.args = {"-heal"},
       .fault = Fault::StateUnreadable,
       .status = 1,
       .journal = {"diagnose", "load state", "load status", "save status"},
       .logged = {"error healing: error loading state: error reading state file :read /x: is a "
                  "directory"}},
      // What the heal did and saved stays; only its report is lost.
      {.args = {"-heal"},
       .fault = Fault::OutputClosed,
       .status = 1,
       .journal = healing,
       .logged = {captured, lost},
       .report = healed},
      {.args = {}, .status = 1, .usage = true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    FakeMac mac(c.fault);
    int status = -1;
    const bool outputClosed = c.fault == Fault::OutputClosed;
    const Printed printed =
        printedBy(outputClosed, [&] { status = mac.run(ParseFlags(c.args).Values); });
    std::vector<std::string> logLines;
    SystemLog systemLog;
    for (const auto& message : c.logged) {
      logLines.push_back("HEADER " + message + "\n");
      systemLog.emplace_back(5, message);
    }
    if (!c.report.empty()) systemLog.emplace_back(5, c.report);
    const std::string name =
        ::testing::PrintToString(c.args) + " " + std::to_string(static_cast<int>(c.fault));
    EXPECT_EQ(status, c.status) << name;
    EXPECT_EQ(mac.journal, c.journal) << name;
    EXPECT_EQ(printed.out, outputClosed ? "" : c.report) << name;
    EXPECT_EQ(printed.err, c.usage ? UsageText(kProgram) : "") << name;
    EXPECT_EQ(printed.logLines, logLines) << name;
    EXPECT_EQ(printed.systemLog, systemLog) << name;
  }
}

}  // namespace
}  // namespace kelvarin
