// The extension attributes, run in a simulated Mac with the package's files in place: the three
// that chart a fact of the diagnosis (sharing one through inventory-report), the one that charts
// the verdict of the check, and the one that charts when the last heal got to its end.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "packaged_mac.hpp"

namespace kelvarin::sim {
namespace {

using text::LogEntry;
using text::SyslogEntry;

struct AttributeCase {
  std::string name;
  std::function<void(World&)> change;  // applied to a healthy Mac
  std::vector<std::string> answers;    // of the extension attributes of kFacts, in that order
  long diagnoses;                      // in one inventory
};

// Cases show by name in failure messages.
void PrintTo(const AttributeCase& c, std::ostream* out) { *out << c.name; }

class ExtensionAttributes : public SimulatedMacTest<AttributeCase> {};

// One inventory runs the three extension attributes in a row: each answers from the diagnosis,
// which runs once and is kept; a failed one is not kept, so each runs it again.
TEST_P(ExtensionAttributes, AnswerFromOneDiagnosis) {
  const AttributeCase& c = GetParam();
  World world = MacWithThePackage();
  c.change(world);
  const Outcome outcome = RunProgram(world, "/bin/sh", Inventories(1));
  std::vector<std::string> results;
  for (const auto& answer : c.answers) results.push_back("<result>" + answer + "</result>");
  EXPECT_EQ(outcome.out, Lines(results));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(Diagnoses(outcome), c.diagnoses);
  if (c.answers[0] == "error") {
    EXPECT_FALSE(KeptReport(outcome)) << "a failed diagnosis was kept";
  } else {
    EXPECT_EQ(outcome.calls, Diagnosis());
    ExpectKeptFromTheRun(outcome, DiagnoseReport(true, c.answers[0] == "true",
                                                 c.answers[1] == "true", c.answers[2] == "true"));
  }
}

const AttributeCase kAttributeCases[] = {
    {"Healthy", [](World&) {}, {"false", "false", "false"}, 1},
    {"ClientStuck", [](World& w) { SetClientLog(w, ""); }, {"false", "true", "false"}, 1},
    {"AllStuckAndAnIdentityError",
     [](World& w) {
       SetClientLog(w, "");
       SetIdentityLog(w, LogEntry("09:12", text::kIdentityFailure));
       SetUpdatesLog(w, SyslogEntry("11:07", text::ServerRequest("ScheduleOSUpdate")));
     },
     {"true", "true", "true"},
     1},
    {"DiagnosisFails",
     [](World& w) { w.Answer(kProfiles, ExitsWith(1, "E\n")); },
     {"error", "error", "error"},
     3},
};

INSTANTIATE_TEST_SUITE_P(Diagnoses, ExtensionAttributes, ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return info.param.name; });

class FreshRecord : public OnSimulatedMac {};

// On a Mac whose last heal ended less than 65 minutes ago, an inventory reads the facts from its
// record and diagnoses nothing.
TEST_F(FreshRecord, AnswersTheInventoryWithoutADiagnosis) {
  World world = MacWithThePackage();
  world.Put(StatusFile(HealRecord(std::time(nullptr) - 1800, true, true, false, true)));
  const Outcome outcome = RunProgram(world, "/bin/sh", Inventories(1));
  EXPECT_EQ(outcome.out,
            Lines({"<result>true</result>", "<result>false</result>", "<result>true</result>"}));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.calls, std::vector<Call>{});
}

// ---- MDMKelvarinHealth.sh ----

struct HealthCase {
  std::string name;
  std::function<void(World&, std::time_t now)> change;  // applied to a Mac with the package
  std::string result;
  long diagnoses;
};

void PrintTo(const HealthCase& c, std::ostream* out) { *out << c.name; }

class Health : public SimulatedMacTest<HealthCase> {};

// MDMKelvarinHealth.sh charts the check's verdict in a word: healthy, unhealthy or error.
TEST_P(Health, ChartsTheVerdict) {
  const HealthCase& c = GetParam();
  World world = MacWithThePackage();
  c.change(world, std::time(nullptr));
  const Outcome outcome =
      RunProgram(world, "/bin/sh", {kExtensionAttributes + "MDMKelvarinHealth.sh"});
  EXPECT_EQ(outcome.out, "<result>" + c.result + "</result>\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(Diagnoses(outcome), c.diagnoses);
}

// A record of these facts from a heal that ended `age` seconds ago.
std::function<void(World&, std::time_t)> recorded(long age, bool enrolled, bool identityError,
                                                  bool clientStuck, bool updatesStuck) {
  return [=](World& world, std::time_t now) {
    world.Put(
        StatusFile(HealRecord(now - age, enrolled, identityError, clientStuck, updatesStuck)));
  };
}

const HealthCase kHealthCases[] = {
    {"Healthy", recorded(600, true, false, false, false), "healthy", 0},
    {"Stuck", recorded(600, true, false, true, false), "unhealthy", 0},
    {"NotEnrolled", recorded(600, false, false, false, false), "unhealthy", 0},
    // An old record is not believed: the Mac is diagnosed.
    {"DiagnosedWhenTheRecordIsOld", recorded(7200, true, false, true, false), "healthy", 1},
    {"DiagnosedStuck", [](World& w, std::time_t) { SetClientLog(w, ""); }, "unhealthy", 1},
    {"WhenTheDiagnosisFails",
     [](World& w, std::time_t) { w.Answer(kProfiles, ExitsWith(1, "E\n")); }, "error", 1},
    {"WithoutTheCheck", [](World& w, std::time_t) { w.Put(Folder(kCheck)); }, "error", 0},
};

INSTANTIATE_TEST_SUITE_P(Verdicts, Health, ::testing::ValuesIn(kHealthCases),
                         [](const auto& info) { return info.param.name; });

// ---- MDMClientStuckSince.sh ----

struct SinceCase {
  std::string name;
  std::function<void(World&, std::time_t now)> change;  // applied to a Mac with the package
  std::string result;
};

void PrintTo(const SinceCase& c, std::ostream* out) { *out << c.name; }

class StuckSince : public SimulatedMacTest<SinceCase> {};

// MDMClientStuckSince.sh charts MDMClientStuckSince of a fresh record in UTC, nothing when the
// client is not stuck, and error when no fresh record tells; it diagnoses nothing.
TEST_P(StuckSince, ChartsSinceWhenTheClientIsStuck) {
  const SinceCase& c = GetParam();
  World world = MacWithThePackage();
  world.tz = "CET-1CEST,M3.5.0,M10.5.0/3";
  c.change(world, std::time(nullptr));
  const Outcome outcome =
      RunProgram(world, "/bin/sh", {kExtensionAttributes + "MDMClientStuckSince.sh"});
  EXPECT_EQ(outcome.out, "<result>" + c.result + "</result>\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.calls, std::vector<Call>{});
}

// A record of a heal that ended `age` seconds ago and found the client stuck or not, stuck since
// 2026-12-18 03:08:31 UTC when `since`.
std::function<void(World&, std::time_t)> stuckSince(long age, bool stuck, bool since) {
  return [=](World& world, std::time_t now) {
    Record record = HealRecord(now - age, true, false, stuck, false);
    if (since) record.Date("MDMClientStuckSince", 1797563311).Integer("MDMClientStuckRuns", 30);
    world.Put(StatusFile(record));
  };
}

const SinceCase kSinceCases[] = {
    {"Stuck", stuckSince(600, true, true), "2026-12-18 03:08:31"},
    {"NotStuck", stuckSince(600, false, false), ""},
    {"StuckWithoutSince", stuckSince(600, true, false), "error"},
    {"FromAnOldRecord", stuckSince(2L * 3600, true, true), "error"},
    {"WithoutARecord", [](World&, std::time_t) {}, "error"},
    {"FromARecordOfAnotherUser",
     [](World& world, std::time_t now) {
       stuckSince(600, true, true)(world, now);
       world.files.back().owner = 501;
     },
     "error"},
};

INSTANTIATE_TEST_SUITE_P(Records, StuckSince, ::testing::ValuesIn(kSinceCases),
                         [](const auto& info) { return info.param.name; });

// ---- MDMKelvarinLastHeal.sh ----

// macOS's stat and date, as far as the extension attribute may use them, over the host's GNU
// ones (kept aside in /.fakes/gnu), whose flags differ: `stat -f %m PATH` prints the modification
// time of PATH itself in seconds, `date -u -r SECONDS +FORMAT` formats such a time in UTC. Any
// other use fails, as a flag the Mac's tools lack would.
constexpr const char* kMacStat = R"sh(#!/bin/sh
if [ "$#" -ne 3 ] || [ "$1" != -f ] || [ "$2" != %m ]; then
	echo "usage: stat [-FLnq] [-f format | -l | -r | -s | -x] [-t timefmt] [file ...]" >&2
	exit 1
fi
exec /.fakes/gnu/stat -c %Y -- "$3"
)sh";
constexpr const char* kMacDate = R"sh(#!/bin/sh
if [ "$#" -ne 4 ] || [ "$1" != -u ] || [ "$2" != -r ]; then
	echo "usage: date [-jnRu] [-r seconds] [-v[+|-]val[ymwdHMS]] ... [+output_fmt]" >&2
	exit 1
fi
case $3 in '' | *[!0-9]*) echo "date: illegal time format" >&2; exit 1 ;; esac
case $4 in +*) ;; *) echo "date: illegal time format" >&2; exit 1 ;; esac
exec /.fakes/gnu/date -u -d "@$3" "$4"
)sh";

void withMacStatAndDate(World& world) {
  world.Put(HostTool("stat"));
  world.Put(HostTool("date"));
  world.Put(File("/usr/bin/stat", kMacStat, 0755));
  world.Put(File("/bin/date", kMacDate, 0755));
}

// 2024-03-05 14:07:09 UTC.
constexpr std::time_t kLastHeal = 1709647629;

File stateFile(const std::string& path = kStateFile) {
  File state(path, "{}\n", 0644);
  state.mtime = kLastHeal;
  return state;
}

struct LastHealCase {
  std::string name;
  std::function<void(World&)> change;  // applied to a Mac with the package
  bool asAUser;                        // run as user 501 instead of root
  std::string result;
};

void PrintTo(const LastHealCase& c, std::ostream* out) { *out << c.name; }

class LastHeal : public SimulatedMacTest<LastHealCase> {};

// MDMKelvarinLastHeal.sh prints the end of the last heal from the status record, error when that
// heal failed or the record cannot be read; without a record, the state file's modification time,
// nothing without a state file, and error when the time cannot be read. Each in UTC, whatever the
// Mac's zone; it diagnoses nothing.
TEST_P(LastHeal, PrintsTheStateFilesTimeInUtc) {
  const LastHealCase& c = GetParam();
  World world = MacWithThePackage();
  withMacStatAndDate(world);
  c.change(world);
  const std::string script = kExtensionAttributes + "MDMKelvarinLastHeal.sh";
  const Outcome outcome =
      c.asAUser ? RunProgram(world, "/usr/bin/setpriv",
                             {"--reuid=501", "--regid=501", "--clear-groups", "/bin/sh", script})
                : RunProgram(world, "/bin/sh", {script});
  EXPECT_EQ(outcome.out, "<result>" + c.result + "</result>\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.calls, std::vector<Call>{});
}

// 2026-12-18 03:08:31 UTC.
constexpr std::time_t kRecordedEnd = 1797563311;

// A record of a heal that ended at kRecordedEnd with `status`, changed by `change`; the state file
// of an earlier heal beside it.
std::function<void(World&)> recordedHeal(
    int status, const std::function<void(File&)>& change = [](File&) {}) {
  return [=](World& world) {
    world.Put(stateFile());
    Record record = HealRecord(kRecordedEnd, true, false, false, false);
    record.Integer("LastExitStatus", status);
    File file = StatusFile(record);
    change(file);
    world.Put(file);
  };
}

const LastHealCase kLastHealCases[] = {
    {"FromTheRecord", recordedHeal(0), false, "2026-12-18 03:08:31"},
    {"FromTheRecordReadByAUser", recordedHeal(0), true, "2026-12-18 03:08:31"},
    {"AfterAFailedHeal", recordedHeal(1), false, "error"},
    {"FromADamagedRecord", recordedHeal(0, [](File& f) { f.bytes.resize(f.bytes.size() - 20); }),
     false, "error"},
    {"FromARecordOfAnotherUser", recordedHeal(0, [](File& f) { f.owner = 501; }), false, "error"},
    {"FromARecordWithoutItsEnd",
     [](World& w) {
       Record record;
       w.Put(StatusFile(record.Integer("LastExitStatus", 0)));
     },
     false, "error"},
    {"FromARecordWithoutItsStatus",
     [](World& w) {
       Record record;
       w.Put(StatusFile(record.Date("LastRunEnd", kRecordedEnd)));
     },
     false, "error"},
    {"FromARecordWithAStatusOfAnotherType",
     [](World& w) {
       Record record;
       w.Put(StatusFile(record.Date("LastRunEnd", kRecordedEnd).String("LastExitStatus", "0")));
     },
     false, "error"},
    {"AfterAHeal", [](World& w) { w.Put(stateFile()); }, false, "2024-03-05 14:07:09"},
    {"ReadByAUser", [](World& w) { w.Put(stateFile()); }, true, "2024-03-05 14:07:09"},
    {"NeverHealed", [](World& w) { w.Put(Folder(KELVARIN_DATA_DIR)); }, false, ""},
    {"NeverRun", [](World&) {}, false, ""},
    {"ALinkInItsPlace",
     [](World& w) {
       w.Put(stateFile("/var/root-only/state.json"));
       File link(kStateFile, "/var/root-only/state.json");
       link.kind = File::Kind::Symlink;
       w.Put(link);
     },
     false, "error"},
    {"AFolderInItsPlace", [](World& w) { w.Put(Folder(kStateFile)); }, false, "error"},
    {"AFifoInItsFoldersPlace",
     [](World& w) { w.Put(Special(File::Kind::Fifo, KELVARIN_DATA_DIR, 0755)); }, false, "error"},
    // stat or date failing.
    {"WhenItsTimeCannotBeRead",
     [](World& w) {
       w.Put(stateFile());
       w.Put(FailingTool("/usr/bin/stat"));
     },
     false, "error"},
    {"WhenStatAnswersNoNumber",
     [](World& w) {
       w.Put(stateFile());
       w.Put(File("/usr/bin/stat", "#!/bin/sh\necho 1709647629.5\n", 0755));
     },
     false, "error"},
    {"WhenItsTimeCannotBeFormatted",
     [](World& w) {
       w.Put(stateFile());
       w.Put(FailingTool("/bin/date"));
     },
     false, "error"},
    // Whether the file is known to be absent: only the bits of the user's own class count.
    // Others' search bit lets the user look, the group's does not (the user is in no group).
    {"NeverHealedInAFolderOnlyOthersMaySearch",
     [](World& w) { w.Put(Folder(KELVARIN_DATA_DIR, 0701)); }, true, ""},
    {"NeverHealedInAFolderOnlyItsGroupMaySearch",
     [](World& w) { w.Put(Folder(KELVARIN_DATA_DIR, 0710)); }, true, "error"},
    {"InAFolderTheUserCannotSearch",
     [](World& w) {
       w.Put(stateFile());
       w.Put(Folder(KELVARIN_DATA_DIR, 0700));
     },
     true, "error"},
};

INSTANTIATE_TEST_SUITE_P(StateFiles, LastHeal, ::testing::ValuesIn(kLastHealCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvarin::sim
