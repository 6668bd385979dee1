#include "cli/heal_mode.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_collaborators.hpp"
#include "fakes/fake_command_runner.hpp"
#include "fakes/fake_status_store.hpp"
#include "fakes/log_capture.hpp"
#include "support/closed_pipe_output.hpp"
#include "support/output_capture.hpp"
#include "support/scoped_env.hpp"

namespace kelvarin {
namespace {

using namespace kelvarin::testing;

Time parsed(const char* text) {
  auto [time, err] = Time::ParseRFC3339(text);
  EXPECT_FALSE(err) << err.Message();
  return time;
}

TEST(HealReport, ShowsTheKickstartTimesAsLoadedInTheirOwnZone) {
  ScopedTimeZone zone(kCET);
  struct Case {
    const char* name;
    DoctorResults results;
    std::string report;
  };
  DoctorResults fresh;
  DoctorResults kickstarted;
  kickstarted.DiagnosticResults = {true, false, true, false};
  kickstarted.MDMClientRestarted = false;
  kickstarted.SoftwareUpdateDaemonRestarted = true;
  kickstarted.PreviousState.LastMDMKickstart = parsed("2024-03-05T14:07:09.5+01:00");
  kickstarted.PreviousState.LastSoftwareUpdateKickstart = parsed("2024-07-01T08:00:00Z");
  // Stamps of this run are not shown.
  kickstarted.NewState.LastSoftwareUpdateKickstart = parsed("2025-01-01T00:00:00Z");
  DoctorResults foreignOffset;
  foreignOffset.DiagnosticResults = {true, true, false, true};
  foreignOffset.MDMClientRestarted = true;
  foreignOffset.PreviousState.LastMDMKickstart = parsed("2024-03-05T14:07:09.123456789+05:30");

  const Case cases[] = {
      {"a Mac never healed", fresh,
       "MDMEnrolled: false\nMDMIdentityError: false\nMDMClientStuck: false\n"
       "MDMSoftwareUpdatesStuck: false\nMDMClientRestarted: false\n"
       "SoftwareUpdateDaemonRestarted: false\nLastMDMKickstart: 0001-01-01 00:00:00 +0000 UTC\n"
       "LastSoftwareUpdateDaemonKickstart: 0001-01-01 00:00:00 +0000 UTC\n"},
      {"local and Z times", kickstarted,
       "MDMEnrolled: true\nMDMIdentityError: false\nMDMClientStuck: false\n"
       "MDMSoftwareUpdatesStuck: true\nMDMClientRestarted: false\n"
       "SoftwareUpdateDaemonRestarted: true\nLastMDMKickstart: 2024-03-05 14:07:09.5 +0100 CET\n"
       "LastSoftwareUpdateDaemonKickstart: 2024-07-01 08:00:00 +0000 UTC\n"},
      {"an offset that is not the local zone's", foreignOffset,
       "MDMEnrolled: true\nMDMIdentityError: true\nMDMClientStuck: true\n"
       "MDMSoftwareUpdatesStuck: false\nMDMClientRestarted: true\n"
       "SoftwareUpdateDaemonRestarted: false\n"
       "LastMDMKickstart: 2024-03-05 14:07:09.123456789 +0530 +0530\n"
       "LastSoftwareUpdateDaemonKickstart: 0001-01-01 00:00:00 +0000 UTC\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(HealReport(c.results), c.report) << c.name;
}

// A Mac of fakes whose client is stuck and due for its kickstart; its clock moves on a second with
// each call of the heal, so that the record's times tell when they were read.
struct FakeMac {
  FakeDiagnostics diagnostics;
  FakeCommandRunner runner;
  FakeStateProvider state;
  FakeVersionManager versions;
  FakeSystemDiagnostics capture;
  FakeStatusStore status;
  FakeClock clock{Time::FromUnix(1797563311, 0, Zone::UTC())};
  Journal journal;
  bool outputClosed = false;
  std::vector<std::string> logged;  // the messages of the log, in order

  FakeMac() {
    diagnostics.results = {.IsMDMEnrolled = true, .IsMDMClientStuck = true};
    runner.On("/bin/launchctl", 0, "", "");
    for (Journal** j : {&diagnostics.journal, &state.journal, &versions.journal, &capture.journal,
                        &status.journal}) {
      *j = &journal;
    }
    runner.journal = &journal;
    clock.journal = &journal;
  }
  int heal() {
    const Doctor doctor(false, diagnostics, runner, state, versions, capture, clock);
    LogCapture log;
    OutputCapture standardError(STDERR_FILENO);
    std::optional<ClosedPipeOutput> closed;
    std::optional<OutputCapture> standardOutput;
    if (outputClosed) {
      closed.emplace(STDOUT_FILENO);
    } else {
      standardOutput.emplace(STDOUT_FILENO);
    }
    const int status = Heal(Context(), doctor, this->status, clock);
    for (const auto& [priority, message] : log.systemLog) logged.push_back(message);
    return status;
  }
  // The seconds after the first clock reading at which the journal's line `line` was written.
  std::int64_t secondOf(const std::string& line) const {
    for (std::size_t i = 0; i < journal.size(); ++i) {
      if (journal[i] == line) return static_cast<std::int64_t>(i);
    }
    ADD_FAILURE() << line << " is not in the journal";
    return -1;
  }
};

// The heal ends by writing its record, after its report or its error, from the record before.
TEST(Heal, EndsByRecordingTheHealFromTheRecordBefore) {
  FakeMac mac;
  StoredStatus before;
  before.Record.MDMClientStuckSince = Time::FromUnix(1797563311 - 7200, 0, Zone::UTC());
  before.Record.MDMClientStuckRuns = 2;
  mac.status.stored = before;
  ASSERT_EQ(mac.heal(), 0);

  EXPECT_EQ(mac.journal.back(), "save status");
  EXPECT_EQ(mac.journal[mac.journal.size() - 2], "load status");
  ASSERT_EQ(mac.status.saved.size(), 1u);
  const StatusRecord& record = mac.status.saved[0];
  EXPECT_EQ(record.Version, std::string(build::kVersion));
  EXPECT_EQ(record.Mode, "heal");
  EXPECT_EQ(record.LastExitStatus, 0);
  EXPECT_FALSE(record.LastError);
  EXPECT_EQ(record.MDMClientStuck, true);
  EXPECT_EQ(record.MDMClientRestarted, true);
  EXPECT_EQ(record.MDMClientStuckRuns, 3);
  EXPECT_EQ(record.MDMClientStuckSince.value_or(Time()).UnixSeconds(), 1797563311 - 7200);
  // The run starts before the first call and ends once the heal has saved its state and printed
  // its report, before the record is read.
  EXPECT_EQ(record.LastRunStart.value_or(Time()).UnixSeconds(), 1797563311);
  EXPECT_EQ(record.LastRunEnd.value_or(Time()).UnixSeconds(),
            1797563311 + mac.secondOf("load status"));
  EXPECT_EQ(record.LastMDMKickstart.value_or(Time()).UnixSeconds(),
            1797563311 +
                mac.secondOf("run /bin/launchctl kickstart -k "
                             "system/com.apple.mdmclient.daemon") +
                1);
}

// What goes wrong around the record is one log line after the heal's own, and changes nothing
// of the exit status.
TEST(Heal, LogsWhatBefellTheRecordAndKeepsItsStatus) {
  const std::string healed =
      "MDMEnrolled: true\nMDMIdentityError: false\nMDMClientStuck: true\n"
      "MDMSoftwareUpdatesStuck: false\nMDMClientRestarted: true\n"
      "SoftwareUpdateDaemonRestarted: false\n"
      "LastMDMKickstart: 0001-01-01 00:00:00 +0000 UTC\n"
      "LastSoftwareUpdateDaemonKickstart: 0001-01-01 00:00:00 +0000 UTC\n";
  const std::string captured =
      "A system diagnosis has been successfully created 2026-12-18 03:08:36 +0000 UTC "
      "(IsMDMClientStuck: true || IsMDMSoftwareUpdatesStuck: false)";
  StoredStatus twoRuns;
  twoRuns.Record.MDMClientStuckSince = Time::FromUnix(1797563311 - 7200, 0, Zone::UTC());
  twoRuns.Record.MDMClientStuckRuns = 2;
  StoredStatus wrongTypes = twoRuns;
  wrongTypes.WrongTypes = {"LastCapture (string, not date)", "Mode (integer, not string)"};
  struct Case {
    const char* what;
    std::function<void(FakeMac&)> setup;
    int status;
    std::vector<std::string> logged;
    std::optional<std::string> lastError;
    std::int64_t runs;  // MDMClientStuckRuns of the record written
  } cases[] = {
      {"the record before",
       [&](FakeMac& m) { m.status.stored = twoRuns; },
       0,
       {captured, healed},
       std::nullopt,
       3},
      {"no record before", [](FakeMac&) {}, 0, {captured, healed}, std::nullopt, 1},
      {"a record set aside",
       [&](FakeMac& m) {
         m.status.stored = twoRuns;
         m.status.loadErr = Error::New("refusing /x/status.plist: a symbolic link");
       },
       0,
       {captured, healed,
        "status record set aside, its history starts anew: refusing /x/status.plist: a symbolic "
        "link"},
       std::nullopt,
       1},
      {"keys of another type",
       [&](FakeMac& m) { m.status.stored = wrongTypes; },
       0,
       {captured, healed,
        "status record: keys of another type set aside: LastCapture (string, not date), Mode "
        "(integer, not string)"},
       std::nullopt,
       3},
      {"a record that cannot be saved",
       [](FakeMac& m) { m.status.saveErr = Error::New("rename /x/status.plist: is a directory"); },
       0,
       {captured, healed, "error saving status record: rename /x/status.plist: is a directory"},
       std::nullopt,
       1},
      {"a failed heal whose record cannot be saved",
       [](FakeMac& m) {
         m.versions.versionErr = Error::New("sw_vers: failed");
         m.status.saveErr = Error::New("disk full");
       },
       1,
       {"error healing: error retrieving device current OS version: sw_vers: failed",
        "error saving status record: disk full"},
       "error retrieving device current OS version: sw_vers: failed",
       1},
      {"a lost report: status 1, no error line",
       [](FakeMac& m) { m.outputClosed = true; },
       1,
       {captured, "error writing report: write standard output: broken pipe", healed},
       std::nullopt,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMac mac;
    c.setup(mac);
    EXPECT_EQ(mac.heal(), c.status);
    EXPECT_EQ(mac.logged, c.logged);
    ASSERT_EQ(mac.status.saved.size(), 1u);
    const StatusRecord& record = mac.status.saved[0];
    EXPECT_EQ(record.LastExitStatus, c.status);
    EXPECT_EQ(record.LastError, c.lastError);
    EXPECT_EQ(record.MDMClientStuckRuns, c.runs);
  }
}

}  // namespace
}  // namespace kelvarin
