#include "doctor/doctor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "fakes/fake_clock.hpp"
#include "fakes/fake_collaborators.hpp"
#include "fakes/fake_command_runner.hpp"
#include "fakes/log_capture.hpp"

namespace kelvarin {
namespace {

using testing::FakeClock;
using testing::FakeCommandRunner;
using testing::FakeDiagnostics;
using testing::FakeStateProvider;
using testing::FakeSystemDiagnostics;
using testing::FakeVersionManager;
using testing::Journal;
using testing::LogCapture;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kHour = 3600 * kSecond;

Time hoursBefore(const Time& t, std::int64_t ns) {
  const std::int64_t total = t.Nanosecond() - ns;
  std::int64_t seconds = total / kSecond;
  std::int64_t rest = total % kSecond;
  if (rest < 0) {
    rest += kSecond;
    seconds -= 1;
  }
  return Time::FromUnix(t.UnixSeconds() + seconds, static_cast<std::int32_t>(rest), t.zone());
}

const std::vector<std::string> kSoftwareUpdateKickstart = {
    "run /usr/bin/dscacheutil -flushcache",
    "run /usr/bin/killall -HUP mDNSResponder",
    "run /usr/bin/pkill BrainService",
    "run /bin/launchctl kickstart -k system/com.apple.softwareupdated",
};
const std::string kMdmKickstart =
    "run /bin/launchctl kickstart -k system/com.apple.mdmclient.daemon";

struct Harness {
  Journal journal;
  FakeDiagnostics diagnostics;
  FakeCommandRunner runner;
  FakeStateProvider state;
  FakeVersionManager versions;
  FakeSystemDiagnostics capture;
  FakeClock clock{Time::FromUnix(1709647629, 0, Zone::Local())};
  bool force = false;

  Harness() {
    diagnostics.journal = &journal;
    runner.journal = &journal;
    state.journal = &journal;
    versions.journal = &journal;
    capture.journal = &journal;
    diagnostics.results.IsMDMEnrolled = true;
  }
  void commandsSucceed() {
    for (const char* tool :
         {"/usr/bin/dscacheutil", "/usr/bin/killall", "/usr/bin/pkill", "/bin/launchctl"}) {
      runner.On(tool, 0, "", "");
    }
  }
  // What the last consultation told of itself.
  HealAccount account;
  Result<DoctorResults> consult() {
    Doctor doctor(force, diagnostics, runner, state, versions, capture, clock);
    Context ctx;
    return doctor.Consult(ctx, account);
  }
};

bool sameState(const std::optional<State>& a, const std::optional<State>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->LastMDMKickstart.Equal(b->LastMDMKickstart) &&
         a->LastSoftwareUpdateKickstart.Equal(b->LastSoftwareUpdateKickstart);
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const std::vector<std::string> kStart = {"diagnose", "load state", "version",
                                         "compare 13.6.1 14.4"};

struct ConsultCase {
  const char* name;
  std::function<void(Harness&)> setup;
  std::vector<std::string> journal;
  bool softwareUpdateRestarted;
  bool mdmRestarted;
};

TEST(Doctor, DecidesWhatToKickstartAndAlwaysSaves) {
  const ConsultCase cases[] = {
      {"nothing stuck", [](Harness&) {}, concat({kStart, {"save state"}}), false, false},
      {"client stuck, last kickstart a nanosecond less than 24h ago",
       [](Harness& h) {
         h.diagnostics.results.IsMDMClientStuck = true;
         h.state.stored.LastMDMKickstart = hoursBefore(h.clock.now, 24 * kHour - 1);
       },
       concat({kStart, {"capture", "save state"}}), false, false},
      {"client stuck, last kickstart exactly 24h ago",
       [](Harness& h) {
         h.diagnostics.results.IsMDMClientStuck = true;
         h.state.stored.LastMDMKickstart = hoursBefore(h.clock.now, 24 * kHour);
       },
       concat({kStart, {"capture", kMdmKickstart, "save state"}}), false, true},
      {"both stuck, never kickstarted",
       [](Harness& h) {
         h.diagnostics.results.IsMDMClientStuck = true;
         h.diagnostics.results.IsMDMSoftwareUpdatesStuck = true;
       },
       concat({kStart, {"capture"}, kSoftwareUpdateKickstart, {kMdmKickstart, "save state"}}), true,
       true},
      {"both stuck on 14.4: capture only",
       [](Harness& h) {
         h.diagnostics.results.IsMDMClientStuck = true;
         h.diagnostics.results.IsMDMSoftwareUpdatesStuck = true;
         h.versions.version = "14.4";
         h.versions.order = 0;
       },
       {"diagnose", "load state", "version", "compare 14.4 14.4", "capture", "save state"},
       false,
       false},
      {"both stuck on 15.0: capture only",
       [](Harness& h) {
         h.diagnostics.results.IsMDMClientStuck = true;
         h.diagnostics.results.IsMDMSoftwareUpdatesStuck = true;
         h.versions.version = "15.0";
         h.versions.order = 1;
       },
       {"diagnose", "load state", "version", "compare 15.0 14.4", "capture", "save state"},
       false,
       false},
      {"forced: no diagnosis, both kickstarted whatever the saved times",
       [](Harness& h) {
         h.force = true;
         h.state.stored.LastMDMKickstart = h.clock.now;
         h.state.stored.LastSoftwareUpdateKickstart = h.clock.now;
       },
       concat({{"load state", "version", "compare 13.6.1 14.4", "forced capture"},
               kSoftwareUpdateKickstart,
               {kMdmKickstart, "save state"}}),
       true, true},
      {"forced on 14.4: capture only",
       [](Harness& h) {
         h.force = true;
         h.versions.version = "14.4";
         h.versions.order = 0;
       },
       {"load state", "version", "compare 14.4 14.4", "forced capture", "save state"},
       false,
       false},
      {"software updates stuck, last kickstart one hour in the future",
       [](Harness& h) {
         h.diagnostics.results.IsMDMSoftwareUpdatesStuck = true;
         h.state.stored.LastSoftwareUpdateKickstart = hoursBefore(h.clock.now, -kHour);
       },
       concat({kStart, {"capture", "save state"}}), false, false},
      {"only software updates stuck",
       [](Harness& h) { h.diagnostics.results.IsMDMSoftwareUpdatesStuck = true; },
       concat({kStart, {"capture"}, kSoftwareUpdateKickstart, {"save state"}}), true, false},
      {"no process for pkill to end",
       [](Harness& h) {
         h.diagnostics.results.IsMDMSoftwareUpdatesStuck = true;
         h.runner.On("/usr/bin/pkill", 1, "", "");
       },
       concat({kStart, {"capture"}, kSoftwareUpdateKickstart, {"save state"}}), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    LogCapture log;
    c.setup(h);
    h.commandsSucceed();
    auto [results, err] = h.consult();
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(h.journal, c.journal);
    EXPECT_EQ(results.SoftwareUpdateDaemonRestarted, c.softwareUpdateRestarted);
    EXPECT_EQ(results.MDMClientRestarted, c.mdmRestarted);
    EXPECT_TRUE(results.PreviousState.LastMDMKickstart.Equal(h.state.stored.LastMDMKickstart));
    ASSERT_EQ(h.state.saved.size(), 1u);
    const State& saved = h.state.saved[0];
    EXPECT_TRUE(results.NewState.LastMDMKickstart.Equal(saved.LastMDMKickstart));
    EXPECT_TRUE(
        results.NewState.LastSoftwareUpdateKickstart.Equal(saved.LastSoftwareUpdateKickstart));
    // A kickstarted daemon is stamped with the clock; the other keeps its loaded time.
    EXPECT_TRUE(saved.LastMDMKickstart.Equal(c.mdmRestarted ? h.clock.now
                                                            : h.state.stored.LastMDMKickstart));
    EXPECT_TRUE(saved.LastSoftwareUpdateKickstart.Equal(
        c.softwareUpdateRestarted ? h.clock.now : h.state.stored.LastSoftwareUpdateKickstart));
    if (h.force) {
      EXPECT_FALSE(results.DiagnosticResults.IsMDMEnrolled);
    } else {
      EXPECT_EQ(results.DiagnosticResults.IsMDMClientStuck, h.diagnostics.results.IsMDMClientStuck);
    }

    // The account tells the same: the facts when diagnosed, the state as saved, this run's
    // kickstarts, and the capture.
    const HealAccount& account = h.account;
    EXPECT_EQ(account.Diagnosed.has_value(), !h.force);
    if (account.Diagnosed) {
      EXPECT_EQ(account.Diagnosed->IsMDMClientStuck, h.diagnostics.results.IsMDMClientStuck);
      EXPECT_EQ(account.Diagnosed->IsMDMSoftwareUpdatesStuck,
                h.diagnostics.results.IsMDMSoftwareUpdatesStuck);
    }
    EXPECT_TRUE(sameState(account.StateAfter, saved));
    EXPECT_TRUE(account.MDMKickstart.Equal(c.mdmRestarted ? h.clock.now : Time()));
    EXPECT_TRUE(
        account.SoftwareUpdateKickstart.Equal(c.softwareUpdateRestarted ? h.clock.now : Time()));
    const bool captured = std::count(h.journal.begin(), h.journal.end(), "capture") +
                              std::count(h.journal.begin(), h.journal.end(), "forced capture") ==
                          1;
    EXPECT_EQ(account.CaptureResult,
              captured ? std::optional<std::string>("created") : std::nullopt);
    EXPECT_TRUE(account.CaptureTime.Equal(captured ? h.clock.now : Time()));
  }
}

TEST(Doctor, StampsEachKickstartRightAfterItSoftwareUpdateFirst) {
  Harness h;
  LogCapture log;
  h.force = true;
  h.clock.journal = &h.journal;  // a second later with each call
  h.commandsSucceed();
  auto [results, err] = h.consult();
  ASSERT_FALSE(err) << err.Message();
  // Each stamp is the time just after the last command of its kickstart, before any other call.
  const auto rightAfter = [&](const std::string& line) {
    const auto at = std::find(h.journal.begin(), h.journal.end(), line);
    EXPECT_NE(at, h.journal.end()) << line;
    return h.clock.now.UnixSeconds() + (at - h.journal.begin()) + 1;
  };
  EXPECT_EQ(results.NewState.LastSoftwareUpdateKickstart.UnixSeconds(),
            rightAfter(kSoftwareUpdateKickstart.back()));
  EXPECT_EQ(results.NewState.LastMDMKickstart.UnixSeconds(), rightAfter(kMdmKickstart));
}

TEST(Doctor, LogsTheCaptureOutcomeAndGoesOn) {
  {
    Harness h;
    LogCapture log;
    h.diagnostics.results.IsMDMClientStuck = true;
    h.state.stored.LastMDMKickstart = h.clock.now;  // not due
    auto [results, err] = h.consult();
    ASSERT_FALSE(err);
    const std::string line = "A system diagnosis has been successfully created " +
                             h.clock.now.String() +
                             " (IsMDMClientStuck: true || IsMDMSoftwareUpdatesStuck: false)";
    EXPECT_EQ(log.standardError, std::vector<std::string>{"HEADER " + line + "\n"});
    EXPECT_EQ(log.systemLog, (std::vector<std::pair<int, std::string>>{{5, line}}));
  }
  {
    Harness h;
    LogCapture log;
    h.diagnostics.results.IsMDMClientStuck = true;
    h.capture.err = Error::New("Allow Automatic System Diagnosis Creation' is disabled");
    h.commandsSucceed();
    auto [results, err] = h.consult();
    ASSERT_FALSE(err);
    EXPECT_TRUE(results.MDMClientRestarted);
    EXPECT_EQ(
        log.standardError,
        std::vector<std::string>{"HEADER A system diagnosis has not been created: Allow Automatic "
                                 "System Diagnosis Creation' is disabled\n"});
    EXPECT_EQ(h.account.CaptureResult, "Allow Automatic System Diagnosis Creation' is disabled");
    EXPECT_TRUE(h.account.CaptureTime.IsZero());
  }
}

// A state of a failed heal: none, the state as it was loaded, or that state with the software
// update kickstart that ran before the failure.
enum class Kept { Nothing, AsLoaded, SoftwareUpdateKickstart };

struct FailureCase {
  const char* name;
  std::function<void(Harness&)> setup;
  std::string message;
  std::vector<std::string> journal;
  Kept saved;                        // what the heal gave the state file to save
  Kept stateAfter = Kept::AsLoaded;  // what the account says the state file holds
  bool diagnosed = true;
};

TEST(Doctor, FailuresStopTheHealWithTheirMessage) {
  const auto bothStuck = [](Harness& h) {
    h.diagnostics.results.IsMDMClientStuck = true;
    h.diagnostics.results.IsMDMSoftwareUpdatesStuck = true;
  };
  const FailureCase cases[] = {
      {"diagnosis fails",
       [](Harness& h) { h.diagnostics.err = Error::New("boom"); },
       "error running diagnostics: boom",
       {"diagnose"},
       Kept::Nothing,
       Kept::Nothing,
       false},
      {"state does not load",
       [](Harness& h) { h.state.loadErr = Error::New("boom"); },
       "error loading state: boom",
       {"diagnose", "load state"},
       Kept::Nothing,
       Kept::Nothing},
      {"sw_vers fails before any capture",
       [&](Harness& h) {
         bothStuck(h);
         h.versions.versionErr = Error::New("error code from command[1]: E\n");
       },
       "error retrieving device current OS version: error code from command[1]: E\n",
       {"diagnose", "load state", "version"},
       Kept::Nothing},
      {"version does not compare",
       [](Harness& h) {
         h.versions.version = "";
         h.versions.compareErr = Error::New("Malformed version: ");
       },
       "error checking if device current OS version supports running auto remediation: Malformed "
       "version: ",
       {"diagnose", "load state", "version", "compare  14.4"},
       Kept::Nothing},
      {"launchctl fails kickstarting the software update daemon",
       [](Harness& h) {
         h.diagnostics.results.IsMDMSoftwareUpdatesStuck = true;
         h.runner.On("/bin/launchctl", 113, "", "Could not kickstart service\n");
       },
       "error kickstarting software update daemon: error kickstarting software update daemon: "
       "error "
       "code from command[113]: Could not kickstart service\n",
       concat({kStart, {"capture"}, kSoftwareUpdateKickstart}), Kept::Nothing},
      {"dscacheutil fails: nothing after it runs",
       [](Harness& h) {
         h.diagnostics.results.IsMDMSoftwareUpdatesStuck = true;
         h.runner.On("/usr/bin/dscacheutil", 1, "", "");
       },
       "error kickstarting software update daemon: error flushing dns cache: error code from "
       "command[1]: ",
       concat({kStart, {"capture", kSoftwareUpdateKickstart[0]}}), Kept::Nothing},
      {"killall ended by a signal",
       [](Harness& h) {
         h.diagnostics.results.IsMDMSoftwareUpdatesStuck = true;
         h.runner.On("/usr/bin/killall", -1, "", "");
       },
       "error kickstarting software update daemon: error restarting mDNSResponder: error code from "
       "command[-1]: ",
       concat({kStart, {"capture", kSoftwareUpdateKickstart[0], kSoftwareUpdateKickstart[1]}}),
       Kept::Nothing},
      {"launchctl cannot be started for the MDM client",
       [](Harness& h) {
         h.diagnostics.results.IsMDMClientStuck = true;
         h.runner.On("/bin/launchctl", {},
                     Error::New("error running command: fork/exec /bin/launchctl: "
                                "no such file or directory"));
       },
       "error kickstarting mdm: error running command: error running command: fork/exec "
       "/bin/launchctl: no such file or directory",
       concat({kStart, {"capture", kMdmKickstart}}), Kept::Nothing},
      {"state cannot be saved",
       [](Harness& h) {
         h.state.saveErr = Error::New(
             "error saving state: rename /x/.state.json.tmp /x/state.json: "
             "read-only file system");
       },
       "error saving state: error saving state: rename /x/.state.json.tmp /x/state.json: read-only "
       "file system",
       concat({kStart, {"save state"}}), Kept::AsLoaded},
      {"MDM kickstart fails after the software update kickstart: the latter is remembered",
       [&](Harness& h) {
         bothStuck(h);
         h.runner.On("/bin/launchctl", 0, "", "").On("/bin/launchctl", 5, "", "no\n");
       },
       "error kickstarting mdm: error code from command[5]: no\n",
       concat({kStart, {"capture"}, kSoftwareUpdateKickstart, {kMdmKickstart, "save state"}}),
       Kept::SoftwareUpdateKickstart, Kept::SoftwareUpdateKickstart},
      {"and when that save fails too, the kickstart error is reported",
       [&](Harness& h) {
         bothStuck(h);
         h.runner.On("/bin/launchctl", 0, "", "").On("/bin/launchctl", 5, "", "no\n");
         h.state.saveErr = Error::New("disk full");
       },
       "error kickstarting mdm: error code from command[5]: no\n",
       concat({kStart, {"capture"}, kSoftwareUpdateKickstart, {kMdmKickstart, "save state"}}),
       Kept::SoftwareUpdateKickstart, Kept::AsLoaded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    LogCapture log;
    // Both kickstarts are due, and their last times tell apart what was loaded and what is new.
    h.state.stored.LastMDMKickstart = hoursBefore(h.clock.now, 48 * kHour);
    h.state.stored.LastSoftwareUpdateKickstart = hoursBefore(h.clock.now, 72 * kHour);
    c.setup(h);
    h.commandsSucceed();
    auto [results, err] = h.consult();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(h.journal, c.journal);
    EXPECT_FALSE(results.MDMClientRestarted);
    EXPECT_FALSE(results.SoftwareUpdateDaemonRestarted);

    // The account keeps what the consultation had learned and done before it failed.
    const HealAccount& account = h.account;
    EXPECT_EQ(account.Diagnosed.has_value(), c.diagnosed);
    State soFar = h.state.stored;
    soFar.LastSoftwareUpdateKickstart = h.clock.now;
    const std::optional<State> stateAfter = c.stateAfter == Kept::Nothing ? std::nullopt
                                            : c.stateAfter == Kept::AsLoaded
                                                ? std::optional<State>(h.state.stored)
                                                : std::optional<State>(soFar);
    EXPECT_TRUE(sameState(account.StateAfter, stateAfter));
    EXPECT_TRUE(account.MDMKickstart.IsZero());
    // A software update kickstart ran before the failure exactly where the heal saved one.
    EXPECT_TRUE(account.SoftwareUpdateKickstart.Equal(
        c.saved == Kept::SoftwareUpdateKickstart ? h.clock.now : Time()));

    if (c.saved == Kept::Nothing) {
      EXPECT_TRUE(h.state.saved.empty());
      continue;
    }
    ASSERT_EQ(h.state.saved.size(), 1u);
    const State& saved = h.state.saved[0];
    EXPECT_TRUE(saved.LastMDMKickstart.Equal(h.state.stored.LastMDMKickstart));
    EXPECT_TRUE(saved.LastSoftwareUpdateKickstart.Equal(
        c.saved == Kept::SoftwareUpdateKickstart ? h.clock.now
                                                 : h.state.stored.LastSoftwareUpdateKickstart));
  }
}

// A kickstart made before the final save failed is in the account, but the state file still holds
// the state as it was loaded, and so does the account.
TEST(Doctor, AFinalSaveThatFailsLeavesTheStateAsLoadedInTheAccount) {
  Harness h;
  LogCapture log;
  h.diagnostics.results.IsMDMClientStuck = true;
  h.state.stored.LastMDMKickstart = hoursBefore(h.clock.now, 48 * kHour);
  h.state.saveErr = Error::New("disk full");
  h.commandsSucceed();
  auto [results, err] = h.consult();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "error saving state: disk full");
  EXPECT_TRUE(h.account.MDMKickstart.Equal(h.clock.now));
  EXPECT_TRUE(sameState(h.account.StateAfter, h.state.stored));
}

}  // namespace
}  // namespace kelvarin
