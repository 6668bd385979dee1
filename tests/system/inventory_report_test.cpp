// The diagnosis that the extension attributes and the check share (libexec/inventory-report), run
// in a simulated Mac with the package's files in place: the facts of a fresh status record are
// used as they stand, one inventory diagnoses once, and a kept report is used only while it can be
// trusted.
#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "packaged_mac.hpp"

namespace kelvarin::sim {
namespace {

class Inventory : public OnSimulatedMac {};

TEST_F(Inventory, DiagnosesOnceAgainWhenTheKeptReportHasExpired) {
  const Outcome outcome = RunProgram(MacWithThePackage(), "/bin/sh", Inventories(2));
  EXPECT_EQ(outcome.out, Lines(std::vector<std::string>(6, "<result>false</result>")));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Diagnoses(outcome), 2);
  ExpectKeptFromTheRun(outcome, DiagnoseReport(true, false, false, false));
}

// A report that the tool could not write whole is not kept. Here the tool writes into a file on a
// full disk that takes all of the report but its last line break: a cut that the script cannot see
// (command substitution drops trailing line breaks), so only the tool's status tells it from a
// whole report. The extension attribute answers "error", as for any failed diagnosis.
TEST_F(Inventory, KeepsNoReportThatTheToolCouldNotWriteWhole) {
  World world = MacWithThePackage("", true);
  const std::string report = DiagnoseReport(true, false, false, false);
  const std::string room = std::to_string(report.size() - 1);
  // A disk of one page, filled but for the report's length less one byte.
  const std::string fullDisk =
      "mkdir /full && mount -t tmpfs -o size=$(getconf PAGESIZE) tmpfs /full &&\n"
      "head -c $(($(getconf PAGESIZE) - " +
      room + ")) /dev/zero >/full/out || exit 99\n";
  // In the tool's place: the tool, its standard output added to that file; what reached the file
  // is passed on.
  world.Put(File(KELVARIN_INSTALLED_TOOL,
                 "#!/bin/sh\n'" + world.toolPath + "' \"$@\" >>/full/out\nstatus=$?\ntail -c " +
                     room + " /full/out\nexit $status\n",
                 0755));
  const Outcome outcome = RunProgram(
      world, "/bin/sh", {"-c", fullDisk + "'" + kExtensionAttributes + "MDMClientStuck.sh'\n"});
  EXPECT_EQ(outcome.out, "<result>error</result>\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Diagnoses(outcome), 1);
  EXPECT_FALSE(KeptReport(outcome)) << "a cut report was kept";
  // The tool logged the cut, then sent its report to the system log.
  ASSERT_EQ(outcome.sysLog.size(), 2u) << ::testing::PrintToString(outcome.sysLog);
  EXPECT_EQ(outcome.sysLog[0].text,
            "error writing report: write standard output: no space left on device");
  EXPECT_EQ(outcome.sysLog[1].text, report);
}

// A kept report that differs from what the healthy Mac diagnoses: its client is stuck.
const std::string kKeptStuck = DiagnoseReport(true, false, true, false);

struct CacheCase {
  std::string name;
  std::function<void(World&, std::time_t now)> plant;  // into a Mac with the package
  std::string prepare;                                 // shell commands before the inventory
  bool used;      // the extension attribute answers from the planted report
  bool replaced;  // a fresh diagnosis is kept in its place
};

void PrintTo(const CacheCase& c, std::ostream* out) { *out << c.name; }

class InventoryCache : public SimulatedMacTest<CacheCase> {};

// The extension attribute of MDMClientStuck runs once with a kept report planted: it answers
// from it only while it is young, whole and root's alone; otherwise the diagnosis runs again,
// and is kept when the folder is root's alone.
TEST_P(InventoryCache, UsesAKeptReportOnlyWhenItCanBeTrusted) {
  const CacheCase& c = GetParam();
  World world = MacWithThePackage();
  c.plant(world, std::time(nullptr));
  const Outcome outcome = RunProgram(
      world, "/bin/sh", {"-c", c.prepare + "\n'" + kExtensionAttributes + "MDMClientStuck.sh'\n"});
  EXPECT_EQ(outcome.out, c.used ? "<result>true</result>\n" : "<result>false</result>\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Diagnoses(outcome), c.used ? 0 : 1);
  if (c.replaced) {
    ExpectKeptFromTheRun(outcome, DiagnoseReport(true, false, false, false));
  } else {
    // What was planted last, the kept report or something in its folder's place, stays as it was.
    const auto planted = std::find_if(world.files.rbegin(), world.files.rend(), [](const File& f) {
      return f.path == kCache || f.path == kCacheFolder;
    });
    ASSERT_NE(planted, world.files.rend()) << "the case planted no kept report";
    const auto now = std::find_if(outcome.files.begin(), outcome.files.end(),
                                  [&](const File& f) { return f.path == planted->path; });
    ASSERT_NE(now, outcome.files.end()) << "the planted file is gone";
    EXPECT_EQ(now->kind, planted->kind);
    EXPECT_EQ(now->bytes, planted->bytes);
  }
}

// A kept report written `age` seconds before `now`, with the given mode, in a folder of mode
// `folderMode`.
std::function<void(World&, std::time_t)> keptAged(long age, const std::string& bytes = kKeptStuck,
                                                  mode_t mode = 0600, mode_t folderMode = 0700) {
  return [=](World& world, std::time_t now) {
    world.Put(Folder(kCacheFolder, folderMode));
    world.Put(File(kCache, std::to_string(now - age) + "\n" + bytes, mode));
  };
}

std::function<void(World&, std::time_t)> keptText(const std::string& text) {
  return [=](World& world, std::time_t) {
    world.Put(Folder(kCacheFolder, 0700));
    world.Put(File(kCache, text, 0600));
  };
}

const CacheCase kCacheCases[] = {
    {"AMinuteOld", keptAged(60), "", true, false},
    {"Expired", keptAged(KELVARIN_INVENTORY_LIFETIME), "", false, true},
    {"FromTheFuture", keptAged(-60), "", false, true},
    {"None", [](World&, std::time_t) {}, "", false, true},
    {"WithoutItsLastLine",
     keptAged(60,
              "MDMEnrolled: true\nMDMIdentityError: false\n"
              "MDMClientStuck: true\n"),
     "", false, true},
    {"WithAnotherWord",
     keptAged(60,
              "MDMEnrolled: true\nMDMIdentityError: false\n"
              "MDMClientStuck: yes\nMDMSoftwareUpdatesStuck: false\n"),
     "", false, true},
    {"WithALineMore", keptAged(60, kKeptStuck + "MDMClientStuck: true\n"), "", false, true},
    {"WithoutATime", keptText(kKeptStuck), "", false, true},
    {"WithAnOctalTime", keptText("0" + std::to_string(std::time(nullptr)) + "\n" + kKeptStuck), "",
     false, true},
    {"WithAHugeTime", keptText("99999999999999999999999\n" + kKeptStuck), "", false, true},
    {"WithALetterInItsTime",
     [](World& world, std::time_t now) {
       keptText(std::to_string(now - 60).insert(1, "a") + "\n" + kKeptStuck)(world, now);
     },
     "", false, true},
    {"Empty", keptText(""), "", false, true},
    {"ReadableByOthers", keptAged(60, kKeptStuck, 0644), "", false, true},
    // Mode 0600 exactly: no set-ID or sticky bit either.
    {"WithTheSetUserIDBit", keptAged(60, kKeptStuck, 04600), "", false, true},
    {"OwnedByAUser", keptAged(60), "chown 501 '" + kCache + "'", false, true},
    {"ALink",
     [](World& world, std::time_t now) {
       world.Put(Folder(kCacheFolder, 0700));
       world.Put(File("/var/root-only/report", std::to_string(now - 60) + "\n" + kKeptStuck, 0600));
       File link(kCache, "/var/root-only/report");
       link.kind = File::Kind::Symlink;
       world.Put(link);
     },
     "", false, true},
    // Where a user may write, nothing is trusted and nothing is written.
    {"InAFolderOthersMayWrite", keptAged(60, kKeptStuck, 0600, 0777), "", false, false},
    {"InAFolderOwnedByAUser", keptAged(60), "chown 501 '" + kCacheFolder + "'", false, false},
    {"BelowAFolderOthersMayWrite",
     [](World& world, std::time_t now) {
       keptAged(60)(world, now);
       world.Put(Folder(KELVARIN_DATA_DIR, 0777));
     },
     "", false, false},
    {"AFolderInItsPlace", [](World& world, std::time_t) { world.Put(Folder(kCache, 0700)); }, "",
     false, false},
    // Without the time now, no kept report is used and none is kept.
    {"WhenTheClockCannotBeRead",
     [](World& world, std::time_t now) {
       keptAged(60)(world, now);
       world.Put(FailingTool("/bin/date"));
     },
     "", false, false},
    // A FIFO is never read: no one writes to it.
    {"AFifoInItsPlace",
     [](World& world, std::time_t) {
       world.Put(Folder(kCacheFolder, 0700));
       world.Put(Special(File::Kind::Fifo, kCache, 0600));
     },
     "", false, true},
    // Something else in the folder's place: nothing is read from it and nothing written.
    {"AFileInTheFoldersPlace",
     [](World& world, std::time_t) { world.Put(File(kCacheFolder, kKeptStuck, 0600)); }, "", false,
     false},
    {"AFifoInTheFoldersPlace",
     [](World& world, std::time_t) { world.Put(Special(File::Kind::Fifo, kCacheFolder, 0600)); },
     "", false, false},
    {"ASocketInTheFoldersPlace",
     [](World& world, std::time_t) { world.Put(Special(File::Kind::Socket, kCacheFolder, 0600)); },
     "", false, false},
};

INSTANTIATE_TEST_SUITE_P(KeptReports, InventoryCache, ::testing::ValuesIn(kCacheCases),
                         [](const auto& info) { return info.param.name; });

// ---- The status record ----

struct RecordCase {
  std::string name;
  std::function<void(World&, std::time_t now)> plant;  // into a Mac with the package
  std::string report;                                  // what inventory-report prints
  bool fromRecord;  // the report comes from the record; otherwise the healthy Mac is diagnosed
};

void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

class InventoryRecord : public SimulatedMacTest<RecordCase> {};

const std::string kHealthy = DiagnoseReport(true, false, false, false);

// inventory-report prints the four facts of a status record whose run ended less than 65 minutes
// ago, diagnosed and can be trusted, without diagnosing; otherwise it diagnoses.
TEST_P(InventoryRecord, ReadsAFreshRecordInsteadOfDiagnosing) {
  const RecordCase& c = GetParam();
  World world = MacWithThePackage();
  c.plant(world, std::time(nullptr));
  const Outcome outcome = RunProgram(world, KELVARIN_INVENTORY_REPORT, {});
  EXPECT_EQ(outcome.out, c.report);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(Diagnoses(outcome), c.fromRecord ? 0 : 1);
}

// A record of a heal that ended `age` seconds ago and found the client and its software updates
// stuck, changed by `change`.
std::function<void(World&, std::time_t)> stuckRecord(
    long age, const std::function<void(Record&)>& change = [](Record&) {}) {
  return [=](World& world, std::time_t now) {
    Record record = HealRecord(now - age, true, false, true, true);
    change(record);
    world.Put(StatusFile(record));
  };
}

// The same record with its file changed by `change` after it is planted.
std::function<void(World&, std::time_t)> stuckRecordFile(const std::function<void(File&)>& change) {
  return [=](World& world, std::time_t now) {
    File file = StatusFile(HealRecord(now - 60, true, false, true, true));
    change(file);
    world.Put(file);
  };
}

const std::string kStuck = DiagnoseReport(true, false, true, true);

const RecordCase kRecordCases[] = {
    {"Fresh", stuckRecord(60), kStuck, true},
    {"AlmostAnHourOld", stuckRecord(64L * 60), kStuck, true},
    {"OfAHealthyMac",
     [](World& world, std::time_t now) {
       world.Put(StatusFile(HealRecord(now - 60, true, false, false, false)));
       // A diagnosis would find the client stuck.
       SetClientLog(world, "");
     },
     kHealthy, true},
    {"OfAMacNotEnrolled",
     [](World& world, std::time_t now) {
       world.Put(StatusFile(HealRecord(now - 60, false, false, false, false)));
     },
     DiagnoseReport(false, false, false, false), true},
    // The facts a heal diagnosed stand even when the heal failed after the diagnosis.
    {"OfAFailedHeal",
     stuckRecord(
         60,
         [](Record& r) {
           r.Integer("LastExitStatus", 1).String("LastError", "error kickstarting mdmclient");
         }),
     kStuck, true},
    {"SixtyFiveMinutesOld", stuckRecord(65L * 60), kHealthy, false},
    {"FromTheFuture", stuckRecord(-120), kHealthy, false},
    // A force-heal diagnoses nothing: its record holds no facts.
    {"WithoutFacts",
     [](World& world, std::time_t now) {
       Record record;
       record.String("Mode", "force-heal")
           .Date("LastRunEnd", now - 60)
           .Integer("LastExitStatus", 0);
       world.Put(StatusFile(record));
     },
     kHealthy, false},
    {"WithoutAFact",
     [](World& world, std::time_t now) {
       Record record;
       record.Date("LastRunEnd", now - 60)
           .Bool("MDMEnrolled", true)
           .Bool("MDMIdentityError", false)
           .Bool("MDMClientStuck", true);
       world.Put(StatusFile(record));
     },
     kHealthy, false},
    {"WithAFactOfAnotherType",
     [](World& world, std::time_t now) {
       Record record;
       record.Date("LastRunEnd", now - 60)
           .Bool("MDMEnrolled", true)
           .Bool("MDMIdentityError", false)
           .String("MDMClientStuck", "true")
           .Bool("MDMSoftwareUpdatesStuck", true);
       world.Put(StatusFile(record));
     },
     kHealthy, false},
    {"WithoutLastRunEnd",
     [](World& world, std::time_t) {
       Record record;
       world.Put(StatusFile(record.Facts(true, false, true, true)));
     },
     kHealthy, false},
    {"WithLastRunEndOfAnotherType",
     [](World& world, std::time_t now) {
       Record record;
       record.Integer("LastRunEnd", now - 60).Facts(true, false, true, true);
       world.Put(StatusFile(record));
     },
     kHealthy, false},
    // Only the record's own keys count, not those of a dictionary in it.
    {"WithTheFactsInADictionary",
     [](World& world, std::time_t now) {
       Record record;
       record.Date("LastRunEnd", now - 60)
           .Element("Previous",
                    "<dict>\n\t\t\t<key>MDMEnrolled</key>\n\t\t\t<true/>\n"
                    "\t\t\t<key>MDMIdentityError</key>\n\t\t\t<false/>\n"
                    "\t\t\t<key>MDMClientStuck</key>\n\t\t\t<true/>\n"
                    "\t\t\t<key>MDMSoftwareUpdatesStuck</key>\n\t\t\t<true/>\n\t\t</dict>");
       world.Put(StatusFile(record));
     },
     kHealthy, false},
    {"WithArraysAndAnErrorOfTwoLines",
     stuckRecord(60,
                 [](Record& r) {
                   r.Dates("MDMKickstarts", {1797563311, 1797600000})
                       .Dates("SoftwareUpdateDaemonKickstarts", {})
                       .String("LastError", "a <line> & another\nline");
                 }),
     kStuck, true},
    {"Damaged", stuckRecordFile([](File& f) { f.bytes.resize(f.bytes.size() / 2); }), kHealthy,
     false},
    {"Empty", stuckRecordFile([](File& f) { f.bytes.clear(); }), kHealthy, false},
    {"OfAnotherUser", stuckRecordFile([](File& f) { f.owner = 501; }), kHealthy, false},
    {"WritableByItsGroup", stuckRecordFile([](File& f) { f.mode = 0664; }), kHealthy, false},
    {"ALink",
     [](World& world, std::time_t now) {
       world.Put(File("/var/root-only/status.plist",
                      HealRecord(now - 60, true, false, true, true).Xml(), 0644));
       File link(kStatusFile, "/var/root-only/status.plist");
       link.kind = File::Kind::Symlink;
       world.Put(link);
     },
     kHealthy, false},
    {"InAFolderOthersMayWrite",
     [](World& world, std::time_t now) {
       stuckRecord(60)(world, now);
       world.Put(Folder(KELVARIN_DATA_DIR, 0777));
     },
     kHealthy, false},
    {"OverAMebibyte",
     stuckRecord(60, [](Record& r) { r.String("LastError", std::string(1 << 20, 'x')); }), kHealthy,
     false},
    {"AFolderInItsPlace", [](World& world, std::time_t) { world.Put(Folder(kStatusFile)); },
     kHealthy, false},
    {"WhenPlutilFails",
     [](World& world, std::time_t now) {
       stuckRecord(60)(world, now);
       world.Put(FailingTool("/usr/bin/plutil"));
     },
     kHealthy, false},
    {"WhenTheClockCannotBeRead",
     [](World& world, std::time_t now) {
       stuckRecord(60)(world, now);
       world.Put(FailingTool("/bin/date"));
     },
     kHealthy, false},
};

INSTANTIATE_TEST_SUITE_P(StatusRecords, InventoryRecord, ::testing::ValuesIn(kRecordCases),
                         [](const auto& info) { return info.param.name; });

struct CalendarCase {
  std::string name;
  std::string now;  // the Mac's time, as a property-list date
  long age;         // of the record's LastRunEnd, in seconds
  bool fresh;
};

void PrintTo(const CalendarCase& c, std::ostream* out) { *out << c.name; }

class RecordDates : public SimulatedMacTest<CalendarCase> {};

// The seconds of a property-list date, by the C library.
std::time_t secondsOf(const std::string& date) {
  std::tm utc{};
  ::strptime(date.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return ::timegm(&utc);
}

// A record's LastRunEnd is read as seconds since 1970 whatever the day, month and year, to tell
// whether it is less than 65 minutes before the time now (which the Mac's date gives).
TEST_P(RecordDates, AreReadInTheCalendar) {
  const CalendarCase& c = GetParam();
  World world = MacWithThePackage();
  const std::time_t now = secondsOf(c.now);
  world.Put(File("/bin/date",
                 "#!/bin/sh\n[ \"$*\" = +%s ] || exit 1\necho " + std::to_string(now) + "\n",
                 0755));
  world.Put(StatusFile(HealRecord(now - c.age, true, false, true, true)));
  const Outcome outcome = RunProgram(world, KELVARIN_INVENTORY_REPORT, {});
  EXPECT_EQ(outcome.out, c.fresh ? kStuck : kHealthy);
  EXPECT_EQ(Diagnoses(outcome), c.fresh ? 0 : 1);
}

const CalendarCase kCalendarCases[] = {
    {"AcrossTheYear", "2027-01-01T00:30:00Z", 64L * 60, true},
    {"AnHourAcrossTheYear", "2027-01-01T00:30:00Z", 66L * 60, false},
    {"OnALeapDay", "2028-02-29T12:00:00Z", 64L * 60, true},
    {"AfterALeapDay", "2028-03-01T00:30:00Z", 64L * 60, true},
    {"AnHourAfterALeapDay", "2028-03-01T00:30:00Z", 66L * 60, false},
    {"AfterTheLastOfFebruaryOfACentury", "2100-03-01T00:30:00Z", 64L * 60, true},
    {"AnHourAfterTheLastOfFebruaryOfACentury", "2100-03-01T00:30:00Z", 66L * 60, false},
    {"EndedThisSecond", "2031-07-31T23:59:59Z", 0, true},
    {"EndsInASecond", "2031-07-31T23:59:59Z", -1, false},
    {"InTheMiddleOfTheYear", "2031-07-31T23:59:59Z", 3899, true},
    {"JustAfterTheHour", "2031-07-31T23:59:59Z", 3900, false},
};

INSTANTIATE_TEST_SUITE_P(Calendar, RecordDates, ::testing::ValuesIn(kCalendarCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvarin::sim
