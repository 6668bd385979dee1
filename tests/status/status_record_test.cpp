// The record after a heal, from the record before it, the heal's account and its clock: the
// heal's own keys, the series, the kickstart lists, the verdict on the latest kickstart, what is
// carried over, and what the clock going back takes out. Records are compared as the file shows
// them (EncodeStatusRecord), which shows each difference by its key.
#include "status/status_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "status/fs_status/status_plist.hpp"

namespace kelvarin {
namespace {

// 2026-12-18T03:08:31Z, and the times around it.
constexpr std::int64_t kBase = 1797563311;
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kDayMinutes = 1440;
Time at(std::int64_t seconds, std::int32_t nanoseconds = 0) {
  return Time::FromUnix(kBase + seconds, nanoseconds, Zone::Local());
}
// The same instant as the record holds it.
Time utc(std::int64_t seconds) { return Time::FromUnix(kBase + seconds, 0, Zone::UTC()); }

std::string shown(const StatusRecord& record) {
  auto [text, err] = EncodeStatusRecord(record);
  return err ? "encoding failed: " + err.Message() : text;
}

// Dates as the record shows them, "-" for none.
std::string shown(const std::optional<Time>& date) {
  return date ? Time::FromUnix(date->UnixSeconds(), 0, Zone::UTC()).RFC3339() : "-";
}
std::string shown(const std::vector<Time>& dates) {
  std::string text;
  for (const Time& date : dates) text += shown(std::optional<Time>(date)) + " ";
  return text;
}

// A heal that starts at `start` seconds after the base and ends a minute later, diagnosing a
// healthy, enrolled Mac; its state file as loaded holds no kickstart.
HealRun healAt(std::int64_t start) {
  HealRun run;
  run.Version = "25";
  run.Start = at(start, 250'000'000);
  run.End = at(start + kMinute, 750'000'000);
  run.Account.Diagnosed = DiagnosticResults{.IsMDMEnrolled = true};
  run.Account.StateAfter = State{};
  return run;
}

// The record of healAt(start) from an empty history.
StatusRecord healthyRecordAt(std::int64_t start) {
  StatusRecord r;
  r.Version = "25";
  r.Mode = "heal";
  r.LastRunStart = utc(start);
  r.LastRunEnd = utc(start + kMinute);
  r.LastExitStatus = 0;
  r.LastSuccessfulRun = utc(start + kMinute);
  r.MDMEnrolled = true;
  r.MDMIdentityError = r.MDMClientStuck = r.MDMSoftwareUpdatesStuck = false;
  r.MDMClientRestarted = r.SoftwareUpdateDaemonRestarted = false;
  r.MDMIdentityErrorRuns = r.MDMClientStuckRuns = r.MDMSoftwareUpdatesStuckRuns = 0;
  return r;
}

// One heal after an empty history, and the whole record it gives.
TEST(NextStatusRecord, TellsWhatTheHealLearnedAndDid) {
  struct Case {
    const char* what;
    std::function<void(HealRun&)> heal;
    std::function<void(StatusRecord&)> want;
  } cases[] = {
      {"a healthy Mac", [](HealRun&) {}, [](StatusRecord&) {}},
      {"both stuck: a capture and both kickstarts",
       [](HealRun& h) {
         h.Account.Diagnosed = DiagnosticResults{true, false, true, true};
         h.Account.CaptureResult = "created";
         h.Account.CaptureTime = at(10, 1);
         h.Account.SoftwareUpdateKickstart = at(20, 2);
         h.Account.MDMKickstart = at(30, 3);
         h.Account.StateAfter = State{at(30, 3), at(20, 2)};
       },
       [](StatusRecord& r) {
         r.MDMClientStuck = r.MDMSoftwareUpdatesStuck = true;
         r.MDMClientStuckSince = r.MDMSoftwareUpdatesStuckSince = utc(0);
         r.MDMClientStuckRuns = r.MDMSoftwareUpdatesStuckRuns = 1;
         r.CaptureResult = "created";
         r.LastCapture = utc(10);
         r.MDMClientRestarted = r.SoftwareUpdateDaemonRestarted = true;
         r.LastMDMKickstart = utc(30);
         r.LastSoftwareUpdateDaemonKickstart = utc(20);
         r.MDMKickstarts = {utc(30)};
         r.SoftwareUpdateDaemonKickstarts = {utc(20)};
       }},
      {"an identity error, an earlier kickstart in the state file, a capture refused",
       [](HealRun& h) {
         h.Account.Diagnosed = DiagnosticResults{true, true, false, false};
         h.Account.CaptureResult = "Allow Automatic System Diagnosis Creation' is disabled";
         h.Account.StateAfter = State{at(-2 * kDay), Time()};
       },
       [](StatusRecord& r) {
         r.MDMIdentityError = true;
         r.MDMIdentityErrorSince = utc(0);
         r.MDMIdentityErrorRuns = 1;
         r.CaptureResult = "Allow Automatic System Diagnosis Creation' is disabled";
         r.LastMDMKickstart = utc(-2 * kDay);
       }},
      {"a heal that failed after its diagnosis",
       [](HealRun& h) {
         h.ExitStatus = 1;
         h.Error = "error retrieving device current OS version: sw_vers: failed\n";
       },
       [](StatusRecord& r) {
         r.LastExitStatus = 1;
         r.LastError = "error retrieving device current OS version: sw_vers: failed\n";
         r.LastSuccessfulRun.reset();
       }},
      {"a heal whose report was lost: status 1 without an error line",
       [](HealRun& h) { h.ExitStatus = 1; },
       [](StatusRecord& r) {
         r.LastExitStatus = 1;
         r.LastSuccessfulRun.reset();
       }},
      {"a heal that failed in its diagnosis",
       [](HealRun& h) {
         h.ExitStatus = 1;
         h.Error = "error running diagnostics: boom";
         h.Account = {};
       },
       [](StatusRecord& r) {
         r = StatusRecord{};
         r.Version = "25";
         r.Mode = "heal";
         r.LastRunStart = utc(0);
         r.LastRunEnd = utc(kMinute);
         r.LastExitStatus = 1;
         r.LastError = "error running diagnostics: boom";
         r.MDMClientRestarted = r.SoftwareUpdateDaemonRestarted = false;
       }},
      {"a forced heal: no facts and no series",
       [](HealRun& h) {
         h.ForceHeal = true;
         h.Account.Diagnosed.reset();
       },
       [](StatusRecord& r) {
         r.Mode = "force-heal";
         r.MDMEnrolled = r.MDMIdentityError = r.MDMClientStuck = r.MDMSoftwareUpdatesStuck =
             std::nullopt;
         r.MDMIdentityErrorRuns = r.MDMClientStuckRuns = r.MDMSoftwareUpdatesStuckRuns =
             std::nullopt;
       }},
      {"empty texts are no values",
       [](HealRun& h) {
         h.Version = "";
         h.Error = "";
         h.Account.CaptureResult = "";
       },
       [](StatusRecord& r) { r.Version.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HealRun heal = healAt(0);
    c.heal(heal);
    StatusRecord want = healthyRecordAt(0);
    c.want(want);
    const StatusRecord next = NextStatusRecord(StatusRecord{}, heal);
    EXPECT_EQ(shown(next), shown(want));
    // What the file shows cannot show these: no empty text, and every date a whole second in
    // UTC.
    for (const auto& text : {next.Version, next.LastError, next.CaptureResult}) {
      EXPECT_TRUE(!text || !text->empty());
    }
    std::vector<Time> dates = next.MDMKickstarts;
    dates.insert(dates.end(), next.SoftwareUpdateDaemonKickstarts.begin(),
                 next.SoftwareUpdateDaemonKickstarts.end());
    for (const auto& date :
         {next.LastRunStart, next.LastRunEnd, next.LastSuccessfulRun, next.LastMDMKickstart,
          next.LastSoftwareUpdateDaemonKickstart, next.MDMIdentityErrorSince,
          next.MDMClientStuckSince, next.MDMSoftwareUpdatesStuckSince, next.LastCapture}) {
      if (date) dates.push_back(*date);
    }
    for (const Time& date : dates) {
      EXPECT_EQ(date.Nanosecond(), 0) << date.String();
      EXPECT_TRUE(date.zone() == Zone::UTC()) << date.String();
    }
  }
}

// A series grows with each heal that diagnoses its fact true, breaks with one that finds it false,
// and stands still through one that diagnoses nothing; the same for each of the three.
TEST(NextStatusRecord, KeepsEachSeriesOfHealsThatFoundItsFact) {
  struct Series {
    const char* name;
    bool DiagnosticResults::*fact;
    std::optional<Time> StatusRecord::*since;
    std::optional<std::int64_t> StatusRecord::*runs;
  } series[] = {
      {"identity error", &DiagnosticResults::IsMDMIdentityError,
       &StatusRecord::MDMIdentityErrorSince, &StatusRecord::MDMIdentityErrorRuns},
      {"client stuck", &DiagnosticResults::IsMDMClientStuck, &StatusRecord::MDMClientStuckSince,
       &StatusRecord::MDMClientStuckRuns},
      {"updates stuck", &DiagnosticResults::IsMDMSoftwareUpdatesStuck,
       &StatusRecord::MDMSoftwareUpdatesStuckSince, &StatusRecord::MDMSoftwareUpdatesStuckRuns},
  };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t start = 5 * kDay;
  const Time earlier = utc(-3 * kDay);
  const Time later = utc(start + 1);  // after this heal's start: the clock went back
  struct Case {
    const char* what;
    std::optional<Time> since;  // before
    std::optional<std::int64_t> runs;
    std::optional<bool> found;  // nothing: the heal diagnosed nothing
    std::optional<Time> wantSince;
    std::optional<std::int64_t> wantRuns;
  } cases[] = {
      {"the first heal to find it", {}, {}, true, utc(start), 1},
      {"the first heal, finding it false", {}, {}, false, {}, 0},
      {"grows", earlier, 1, true, earlier, 2},
      {"breaks", earlier, 3, false, {}, 0},
      {"a heal that diagnoses nothing carries it over", earlier, 3, {}, earlier, 3},
      {"and carries over a false one", {}, 0, {}, {}, 0},
      {"and carries over none", {}, {}, {}, {}, {}},
      {"starts again after a false one", {}, 0, true, utc(start), 1},
      {"a count without its start starts again", {}, 3, true, utc(start), 1},
      {"a start without a count starts again", earlier, {}, true, utc(start), 1},
      {"a start with a count of 0 starts again", earlier, 0, true, utc(start), 1},
      {"a negative count is none", earlier, -1, true, utc(start), 1},
      {"a negative count is not carried over", earlier, -1, {}, earlier, {}},
      {"the count stops at its largest value", earlier, kMax, true, earlier, kMax},
      {"a start after this heal's starts again", later, 3, true, utc(start), 1},
      {"and is not carried over", later, 3, {}, {}, 3},
  };
  for (const auto& s : series) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(s.name) + ": " + c.what);
      StatusRecord before;
      before.*s.since = c.since;
      before.*s.runs = c.runs;
      HealRun heal = healAt(start);
      heal.Account.Diagnosed.reset();
      if (c.found) {
        DiagnosticResults facts{.IsMDMEnrolled = true};
        facts.*s.fact = *c.found;
        heal.Account.Diagnosed = facts;
      }
      const StatusRecord next = NextStatusRecord(before, heal);
      EXPECT_EQ(shown(next.*s.since), shown(c.wantSince));
      EXPECT_EQ(next.*s.runs, c.wantRuns);
    }
  }
}

// The lists keep the kickstarts of the 30 days before the heal's end, oldest first, the heal's own
// included, and no date after the heal's start: the clock went back since.
TEST(NextStatusRecord, ListsTheKickstartsOfThe30DaysBeforeTheHealsEnd) {
  const std::int64_t end = kMinute;  // healAt(0) ends here
  const Time thisHeal = at(30, 999'999'999);
  struct Case {
    const char* what;
    std::vector<Time> before;
    bool kickstarted;
    std::vector<Time> want;
  } cases[] = {
      {"none, and none now", {}, false, {}},
      {"the first", {}, true, {utc(30)}},
      {"the window's edge",
       {utc(end - 31 * kDay), utc(end - 30 * kDay - 1), utc(end - 30 * kDay), utc(end - 29 * kDay)},
       true,
       {utc(end - 30 * kDay), utc(end - 29 * kDay), utc(30)}},
      {"all gone but this heal's", {utc(end - 40 * kDay)}, true, {utc(30)}},
      {"all gone", {utc(end - 40 * kDay)}, false, {}},
      {"put in order",
       {utc(-kDay), utc(-3 * kDay), utc(-2 * kDay)},
       false,
       {utc(-3 * kDay), utc(-2 * kDay), utc(-kDay)}},
      {"a date after the heal's start leaves the list, one in its first second stays",
       {utc(-kDay), utc(0), utc(1), utc(kDay)},
       true,
       {utc(-kDay), utc(0), utc(30)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StatusRecord before;
    before.MDMKickstarts = before.SoftwareUpdateDaemonKickstarts = c.before;
    HealRun heal = healAt(0);
    if (c.kickstarted) heal.Account.MDMKickstart = heal.Account.SoftwareUpdateKickstart = thisHeal;
    const StatusRecord next = NextStatusRecord(before, heal);
    EXPECT_EQ(shown(next.MDMKickstarts), shown(c.want));
    EXPECT_EQ(shown(next.SoftwareUpdateDaemonKickstarts), shown(c.want));
  }

  // Heals forced far more often than hourly: the newest kickstarts stay.
  StatusRecord before;
  for (std::int64_t i = 0; i < 1000; ++i) before.MDMKickstarts.push_back(utc(-1000 + i));
  HealRun heal = healAt(0);
  heal.Account.MDMKickstart = thisHeal;
  const std::vector<Time> listed = NextStatusRecord(before, heal).MDMKickstarts;
  ASSERT_EQ(listed.size(), kMaxListedKickstarts);
  EXPECT_EQ(listed.front().UnixSeconds(), kBase - 999);
  EXPECT_EQ(listed.back().UnixSeconds(), kBase + 30);
}

// A Mac healed again and again: each heal's record is the next one's history, its state file
// carried from heal to heal as the doctor keeps it.
class HealedMac {
 public:
  // A heal `minutes` after the first that diagnoses the client stuck or not, or diagnoses
  // nothing; that kickstarts the MDM client or not. Gives the record's verdict.
  std::optional<bool> heal(std::int64_t minutes, std::optional<bool> stuck, bool kickstart) {
    HealRun run = healAt(minutes * kMinute);
    run.Account.Diagnosed.reset();
    if (stuck) run.Account.Diagnosed = DiagnosticResults{.IsMDMClientStuck = *stuck};
    if (kickstart) {
      run.Account.MDMKickstart = at(minutes * kMinute + 30);
      state.LastMDMKickstart = run.Account.MDMKickstart;
    }
    run.Account.StateAfter = state;
    record = NextStatusRecord(record, run);
    return record.MDMClientRecoveredAfterKickstart;
  }

  State state;
  StatusRecord record;
};

TEST(NextStatusRecord, TellsWhetherTheClientRecoveredAfterTheLatestKickstart) {
  constexpr std::optional<bool> kNoVerdict = std::nullopt;
  constexpr std::optional<bool> kNoDiagnosis = std::nullopt;
  {
    SCOPED_TRACE("recovered, then stuck again");
    HealedMac mac;
    EXPECT_EQ(mac.heal(0, false, false), kNoVerdict) << "never kickstarted";
    EXPECT_EQ(mac.heal(60, true, true), kNoVerdict) << "the kickstart's own heal";
    EXPECT_EQ(mac.heal(120, false, false), true) << "the first diagnosing heal after it";
    EXPECT_EQ(mac.heal(150, kNoDiagnosis, false), true) << "nor one that diagnosed nothing";
    EXPECT_EQ(mac.heal(180, true, false), true) << "the later ones do not change it";
    EXPECT_EQ(mac.heal(kDayMinutes + 180, true, true), kNoVerdict) << "a new kickstart";
    EXPECT_EQ(mac.heal(kDayMinutes + 240, true, false), false) << "still stuck after it";
    EXPECT_EQ(mac.heal(kDayMinutes + 300, false, false), false)
        << "stays with the first heal's word";
  }
  {
    SCOPED_TRACE("heals that diagnose nothing leave it undecided");
    HealedMac mac;
    EXPECT_EQ(mac.heal(0, kNoDiagnosis, true), kNoVerdict) << "a forced heal's kickstart";
    EXPECT_EQ(mac.heal(60, kNoDiagnosis, false), kNoVerdict) << "a heal that failed early";
    EXPECT_EQ(mac.heal(120, true, false), false) << "the first that diagnoses";
  }
  {
    SCOPED_TRACE("a history that starts anew does not judge a kickstart made before it");
    HealedMac mac;
    mac.state.LastMDMKickstart = at(-kDay);
    EXPECT_EQ(mac.heal(0, false, false), kNoVerdict);
    EXPECT_EQ(mac.heal(60, false, false), kNoVerdict);
    EXPECT_EQ(mac.heal(kDayMinutes, true, true), kNoVerdict);
    EXPECT_EQ(mac.heal(kDayMinutes + 60, false, false), true) << "but judges the next";
  }
  {
    SCOPED_TRACE("a kickstart that the record before did not know");
    HealedMac mac;
    EXPECT_EQ(mac.heal(0, true, true), kNoVerdict);
    EXPECT_EQ(mac.heal(60, false, false), true);
    // A heal kickstarted the client again, but its record was lost (not written).
    mac.state.LastMDMKickstart = at(25 * kHour);
    EXPECT_EQ(mac.heal(kDayMinutes + 120, true, false), false);
  }
  {
    SCOPED_TRACE("the first kickstart, which the record before did not know");
    HealedMac mac;
    EXPECT_EQ(mac.heal(0, false, false), kNoVerdict);
    mac.state.LastMDMKickstart = at(30 * kMinute);
    EXPECT_EQ(mac.heal(60, false, false), true);
  }
  {
    SCOPED_TRACE("the state file lost: no kickstart, no verdict");
    HealedMac mac;
    EXPECT_EQ(mac.heal(0, true, true), kNoVerdict);
    EXPECT_EQ(mac.heal(60, false, false), true);
    mac.state = State{};
    EXPECT_EQ(mac.heal(120, false, false), kNoVerdict);
  }
}

// What the heal did not learn comes from the record before, unless the clock has gone back past
// it since.
TEST(NextStatusRecord, CarriesOverWhatTheHealDidNotLearn) {
  StatusRecord before = healthyRecordAt(-kDay);
  before.LastSuccessfulRun = utc(-kDay + kMinute);
  before.LastCapture = utc(-2 * kDay);
  before.LastMDMKickstart = utc(-3 * kDay);
  before.LastSoftwareUpdateDaemonKickstart = utc(-4 * kDay);
  before.MDMClientRecoveredAfterKickstart = true;

  // Failed before it loaded the state file: nothing of this heal's own but its times and status.
  HealRun failed = healAt(0);
  failed.ExitStatus = 1;
  failed.Error = "error loading state: boom";
  failed.Account.StateAfter.reset();
  StatusRecord want = healthyRecordAt(0);
  want.LastExitStatus = 1;
  want.LastError = "error loading state: boom";
  want.LastSuccessfulRun = utc(-kDay + kMinute);
  want.LastCapture = utc(-2 * kDay);
  want.LastMDMKickstart = utc(-3 * kDay);
  want.LastSoftwareUpdateDaemonKickstart = utc(-4 * kDay);
  want.MDMClientRecoveredAfterKickstart = true;
  EXPECT_EQ(shown(NextStatusRecord(before, failed)), shown(want));

  // The same dates after this heal's start: the clock went back since they were written.
  StatusRecord future = before;
  future.LastSuccessfulRun = future.LastCapture = future.LastMDMKickstart =
      future.LastSoftwareUpdateDaemonKickstart = utc(kDay);
  want.LastSuccessfulRun = want.LastCapture = want.LastMDMKickstart =
      want.LastSoftwareUpdateDaemonKickstart = std::nullopt;
  want.MDMClientRecoveredAfterKickstart.reset();  // no kickstart known, no verdict
  EXPECT_EQ(shown(NextStatusRecord(future, failed)), shown(want));
}

}  // namespace
}  // namespace kelvarin
