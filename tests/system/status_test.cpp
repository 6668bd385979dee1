// The status record in a simulated Mac: what a heal keeps of the record before it (the series, the
// kickstarts of 30 days, the verdict on the latest kickstart, what it carries over), heals one
// after the other, each record that must be set aside, a folder that cannot be written, and the
// modes that leave the record alone. The record of each kind of heal on a Mac without one is in
// heal_test.cpp. Dates of the records planted before a run are set relative to the real clock,
// since the binary reads it.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

using text::SyslogEntry;

constexpr std::time_t kHour = 3600;
constexpr std::time_t kDay = 24 * kHour;
const std::string kFolder = kDataFolder;
const std::string kSetAside = "status record set aside, its history starts anew: ";
const std::string kCaptureRefusal =
    "Allow Automatic System Diagnosis Creation' is disabled";  // what a record keeps of it

void clientStuck(World& w) { SetClientLog(w, ""); }
// No kickstart on macOS 14.4 and later: the record then tells the diagnosis alone.
void stuckWithoutKickstarts(World& w) {
  clientStuck(w);
  SetOsVersion(w, "14.4");
}

std::string ago(std::time_t now, std::time_t seconds) { return DateText(now - seconds); }

// A record planted before a run: its bytes, every date it holds as kDate set to an hour before.
File planted(const RecordEntries& record, std::time_t now) {
  std::string bytes = RecordBytes(record);
  const std::string date = ago(now, kHour);
  for (std::size_t at = bytes.find(kDate); at != std::string::npos; at = bytes.find(kDate, at)) {
    bytes.replace(at, std::string(kDate).size(), date);
  }
  return File(kStatusFile, bytes);
}

// The record of a heal that finds a healthy Mac and no record before it.
RecordEntries healthyRecord() {
  return {
      {"Version", PlistString(std::string(build::kVersion))},
      {"Mode", PlistString("heal")},
      {"LastRunStart", PlistDate(kDate)},
      {"LastRunEnd", PlistDate(kDate)},
      {"LastExitStatus", PlistInteger(0)},
      {"LastSuccessfulRun", PlistDate(kDate)},
      {"MDMEnrolled", PlistBoolean(true)},
      {"MDMIdentityError", PlistBoolean(false)},
      {"MDMClientStuck", PlistBoolean(false)},
      {"MDMSoftwareUpdatesStuck", PlistBoolean(false)},
      {"MDMClientRestarted", PlistBoolean(false)},
      {"SoftwareUpdateDaemonRestarted", PlistBoolean(false)},
      {"MDMIdentityErrorRuns", PlistInteger(0)},
      {"MDMClientStuckRuns", PlistInteger(0)},
      {"MDMSoftwareUpdatesStuckRuns", PlistInteger(0)},
  };
}

// The same for a Mac whose client is stuck on macOS 14.4: the series of a first heal, the
// capture refused by the settings written with their defaults.
RecordEntries stuckRecord() {
  RecordEntries record = healthyRecord();
  record["MDMClientStuck"] = PlistBoolean(true);
  record["MDMClientStuckSince"] = PlistDate(kDate);
  record["MDMClientStuckRuns"] = PlistInteger(1);
  record["CaptureResult"] = PlistString(kCaptureRefusal);
  return record;
}

// The record the run left is `expected`, a root-owned regular file of mode 0644 that Python's
// plistlib reads with the types of its keys.
::testing::AssertionResult RecordIs(const Outcome& outcome, const World& world,
                                    const RecordEntries& expected) {
  for (const File& file : outcome.files) {
    if (file.path != kStatusFile) continue;
    if (file.kind != File::Kind::Regular || file.mode != 0644 || file.owner != 0) {
      return ::testing::AssertionFailure() << "the record is " << ::testing::PrintToString(file)
                                           << ", not a regular file of root's with mode 0644";
    }
    if (auto result = MatchesRun(file.bytes, RecordBytes(expected), outcome, world); !result) {
      return result;
    }
    return ReadByPlistlib(file.bytes);
  }
  return ::testing::AssertionFailure() << "the run left no record";
}

std::string recordOf(const Outcome& outcome) {
  for (const File& file : outcome.files) {
    if (file.path == kStatusFile) return file.bytes;
  }
  return "";
}

// The Mac `world` with the tool's folder as the run left it: the next heal's Mac.
World withFolderOf(World world, const Outcome& outcome) {
  for (const File& file : outcome.files) world.Put(file);
  return world;
}

// One heal after a planted record: the Mac, the record before (dates relative to the run's
// start, which `now` approaches), the heal's status and log lines, the lines about the record
// after them, and the record after.
struct HistoryCase {
  std::string name;
  std::function<void(World&, std::time_t now)> mac;
  std::function<RecordEntries(std::time_t now)> before;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> log;
  std::vector<std::string> recordLog;
  std::function<RecordEntries(std::time_t now)> after;
};

void PrintTo(const HistoryCase& c, std::ostream* out) { *out << c.name; }

class History : public SimulatedMacTest<HistoryCase> {};

TEST_P(History, ComesFromTheRecordBefore) {
  const HistoryCase& c = GetParam();
  World world = HealthyMac();
  const std::time_t now = std::time(nullptr);
  c.mac(world, now);
  world.Put(planted(c.before(now), now));
  const Outcome outcome = RunTool(world, c.args);
  EXPECT_EQ(outcome.exitCode, c.status);
  EXPECT_TRUE(RecordIs(outcome, world, c.after(now)));
  EXPECT_TRUE(LoggedExactly(outcome, world, c.log, outcome.out, c.recordLog));
}

const std::string kSwVersFailed =
    "error retrieving device current OS version: error code from command[1]: sw_vers: failed\n";

const HistoryCase kHistories[] = {
    // The heal fails after its diagnosis: the series goes on, the last success is carried over.
    {"FailedHealKeepsTheLastSuccessAndTheSeries",
     [](World& w, std::time_t) {
       clientStuck(w);
       w.Answer(kSwVers, ExitsWith(1, "sw_vers: failed\n"));
     },
     [](std::time_t now) {
       RecordEntries before = stuckRecord();
       before["LastRunStart"] = before["LastRunEnd"] = PlistDate(ago(now, kHour));
       before["LastSuccessfulRun"] = PlistDate(ago(now, kHour));
       before["MDMClientStuckSince"] = PlistDate(ago(now, 3 * kHour));
       before["MDMClientStuckRuns"] = PlistInteger(3);
       return before;
     },
     {"-heal"},
     1,
     {"error healing: " + kSwVersFailed},
     {},
     [](std::time_t now) {
       RecordEntries after = stuckRecord();
       after.erase("CaptureResult");
       after["LastExitStatus"] = PlistInteger(1);
       after["LastError"] = PlistString(kSwVersFailed);
       after["LastSuccessfulRun"] = PlistDate(ago(now, kHour));
       after["MDMClientStuckSince"] = PlistDate(ago(now, 3 * kHour));
       after["MDMClientStuckRuns"] = PlistInteger(4);
       return after;
     }},
    // A forced heal diagnoses nothing: no facts, and every series as it stood.
    {"ForceHealCarriesTheSeriesOver",
     [](World&, std::time_t) {},
     [](std::time_t now) {
       RecordEntries before = stuckRecord();
       before["MDMClientStuckSince"] = PlistDate(ago(now, 3 * kHour));
       before["MDMClientStuckRuns"] = PlistInteger(3);
       return before;
     },
     {"-force-heal"},
     0,
     {kSettingsNotFound, kCaptureRefused},
     {},
     [](std::time_t now) {
       RecordEntries after = stuckRecord();
       for (const char* fact :
            {"MDMEnrolled", "MDMIdentityError", "MDMClientStuck", "MDMSoftwareUpdatesStuck"}) {
         after.erase(fact);
       }
       after["Mode"] = PlistString("force-heal");
       after["MDMClientStuckSince"] = PlistDate(ago(now, 3 * kHour));
       after["MDMClientStuckRuns"] = PlistInteger(3);
       after["MDMClientRestarted"] = after["SoftwareUpdateDaemonRestarted"] = PlistBoolean(true);
       after["LastMDMKickstart"] = after["LastSoftwareUpdateDaemonKickstart"] = PlistDate(kDate);
       after["MDMKickstarts"] = after["SoftwareUpdateDaemonKickstarts"] = PlistDates({kDate});
       return after;
     }},
    // Kickstarts older than 30 days leave the lists; the verdict on the latest kickstart, which
    // a heal after it gave, stays with it.
    {"KickstartsLeaveTheListsAfter30Days",
     [](World& w, std::time_t now) {
       w.Put(File(kStateFile, "{\"last_mdm_kickstart\":\"" + ago(now, 29 * kDay) +
                                  "\",\"last_software_update_kickstart\":\"" + ago(now, 31 * kDay) +
                                  "\"}"));
     },
     [](std::time_t now) {
       RecordEntries before = healthyRecord();
       before["LastRunStart"] = before["LastRunEnd"] = PlistDate(ago(now, kHour));
       before["LastMDMKickstart"] = PlistDate(ago(now, 29 * kDay));
       before["LastSoftwareUpdateDaemonKickstart"] = PlistDate(ago(now, 31 * kDay));
       before["MDMKickstarts"] =
           PlistDates({ago(now, 45 * kDay), ago(now, 30 * kDay + kHour), ago(now, 29 * kDay)});
       before["SoftwareUpdateDaemonKickstarts"] = PlistDates({ago(now, 31 * kDay)});
       before["MDMClientRecoveredAfterKickstart"] = PlistBoolean(true);
       return before;
     },
     {"-heal"},
     0,
     {},
     {},
     [](std::time_t now) {
       RecordEntries after = healthyRecord();
       after["LastMDMKickstart"] = PlistDate(ago(now, 29 * kDay));
       after["LastSoftwareUpdateDaemonKickstart"] = PlistDate(ago(now, 31 * kDay));
       after["MDMKickstarts"] = PlistDates({ago(now, 29 * kDay)});
       after["MDMClientRecoveredAfterKickstart"] = PlistBoolean(true);
       return after;
     }},
    // The clock went back since the record was written: its dates after this heal's start count
    // as absent, so the series starts again now and the kickstart leaves the list.
    {"DatesAfterTheHealsStartCountAsAbsent",
     [](World& w, std::time_t) { stuckWithoutKickstarts(w); },
     [](std::time_t now) {
       RecordEntries before = stuckRecord();
       before["LastRunStart"] = before["LastRunEnd"] = PlistDate(ago(now, -kDay));
       before["MDMClientStuckSince"] = PlistDate(ago(now, -kHour));
       before["MDMClientStuckRuns"] = PlistInteger(4);
       before["LastCapture"] = PlistDate(ago(now, -2 * kDay));
       before["MDMKickstarts"] = PlistDates({ago(now, kDay), ago(now, -kHour)});
       return before;
     },
     {"-heal"},
     0,
     {kSettingsNotFound, kCaptureRefused},
     {},
     [](std::time_t now) {
       RecordEntries after = stuckRecord();
       after["MDMKickstarts"] = PlistDates({ago(now, kDay)});
       return after;
     }},
    // A key of another type counts as absent, and is named; the others are kept.
    {"AKeyOfAnotherTypeCountsAsAbsent",
     [](World& w, std::time_t) { stuckWithoutKickstarts(w); },
     [](std::time_t now) {
       RecordEntries before = stuckRecord();
       before["MDMClientStuckSince"] = PlistDate(ago(now, 3 * kHour));
       before["MDMClientStuckRuns"] = PlistString("3");
       before["LastCapture"] = PlistDate(ago(now, 2 * kDay));
       before["MDMKickstarts"] = "<array>\n\t\t\t<integer>1</integer>\n\t\t</array>";
       return before;
     },
     {"-heal"},
     0,
     {kSettingsNotFound, kCaptureRefused},
     {"status record: keys of another type set aside: MDMClientStuckRuns (string, not integer), "
      "MDMKickstarts (array holding an integer, not array of dates)"},
     [](std::time_t now) {
       RecordEntries after = stuckRecord();
       after["LastCapture"] = PlistDate(ago(now, 2 * kDay));
       return after;
     }},
};

INSTANTIATE_TEST_SUITE_P(StatusRecord, History, ::testing::ValuesIn(kHistories),
                         [](const auto& info) { return info.param.name; });

class StatusRecordSequence : public OnSimulatedMac {};

// One record written out: the layout of the tool's property lists, every key of a heal on a
// healthy Mac without a record before, dates in UTC (the Mac's zone is CET).
TEST_F(StatusRecordSequence, AHealthyMacsFirstRecordByteForByte) {
  const World world = HealthyMac();
  const Outcome outcome = RunTool(world, {"-heal"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(FilesAre(outcome, world,
                       {Folder(kFolder),
                        File(kStateFile,
                             "{\"last_mdm_kickstart\":\"0001-01-01T00:00:00Z\","
                             "\"last_software_update_kickstart\":\"0001-01-01T00:00:"
                             "00Z\"}"),
                        File(kStatusFile,
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">\n"
                             "\t<dict>\n"
                             "\t\t<key>LastExitStatus</key>\n"
                             "\t\t<integer>0</integer>\n"
                             "\t\t<key>LastRunEnd</key>\n"
                             "\t\t<date>{date}</date>\n"
                             "\t\t<key>LastRunStart</key>\n"
                             "\t\t<date>{date}</date>\n"
                             "\t\t<key>LastSuccessfulRun</key>\n"
                             "\t\t<date>{date}</date>\n"
                             "\t\t<key>MDMClientRestarted</key>\n"
                             "\t\t<false/>\n"
                             "\t\t<key>MDMClientStuck</key>\n"
                             "\t\t<false/>\n"
                             "\t\t<key>MDMClientStuckRuns</key>\n"
                             "\t\t<integer>0</integer>\n"
                             "\t\t<key>MDMEnrolled</key>\n"
                             "\t\t<true/>\n"
                             "\t\t<key>MDMIdentityError</key>\n"
                             "\t\t<false/>\n"
                             "\t\t<key>MDMIdentityErrorRuns</key>\n"
                             "\t\t<integer>0</integer>\n"
                             "\t\t<key>MDMSoftwareUpdatesStuck</key>\n"
                             "\t\t<false/>\n"
                             "\t\t<key>MDMSoftwareUpdatesStuckRuns</key>\n"
                             "\t\t<integer>0</integer>\n"
                             "\t\t<key>Mode</key>\n"
                             "\t\t<string>heal</string>\n"
                             "\t\t<key>SoftwareUpdateDaemonRestarted</key>\n"
                             "\t\t<false/>\n"
                             "\t\t<key>Version</key>\n"
                             "\t\t<string>" +
                                 std::string(build::kVersion) +
                                 "</string>\n"
                                 "\t</dict>\n"
                                 "</plist>")}));
}

// A series grows with each heal that finds its fact, breaks with one that does not, and starts
// again with the next that does.
TEST_F(StatusRecordSequence, SeriesGrowBreakAndStartAgain) {
  const std::time_t now = std::time(nullptr);
  RecordEntries before = stuckRecord();
  before["MDMClientStuckSince"] = PlistDate(ago(now, 5 * kHour));
  before["MDMClientStuckRuns"] = PlistInteger(4);
  World stuck = HealthyMac();
  stuckWithoutKickstarts(stuck);
  stuck.Put(planted(before, now));

  const Outcome grown = RunTool(stuck, {"-heal"});
  RecordEntries record = stuckRecord();
  record["MDMClientStuckSince"] = PlistDate(ago(now, 5 * kHour));
  record["MDMClientStuckRuns"] = PlistInteger(5);
  EXPECT_TRUE(RecordIs(grown, stuck, record));

  World healthy = withFolderOf(HealthyMac(), grown);
  SetOsVersion(healthy, "14.4");
  const Outcome broken = RunTool(healthy, {"-heal"});
  EXPECT_TRUE(RecordIs(broken, healthy, healthyRecord()));

  World stuckAgain = withFolderOf(stuck, broken);
  const Outcome again = RunTool(stuckAgain, {"-heal"});
  record = stuckRecord();
  EXPECT_TRUE(RecordIs(again, stuckAgain, record));
  // The new series starts with this heal, not with any before it.
  EXPECT_EQ(DateIn(recordOf(again), "MDMClientStuckSince"),
            DateIn(recordOf(again), "LastRunStart"));
  EXPECT_NE(DateIn(recordOf(again), "MDMClientStuckSince"), ago(now, 5 * kHour));
}

// The first heal to diagnose after a kickstart says whether the client recovered; the heals
// after it keep its word until the next kickstart.
TEST_F(StatusRecordSequence, TellsWhetherTheClientRecoveredAfterTheKickstart) {
  World stuck = HealthyMac();
  clientStuck(stuck);
  const Outcome kickstarted = RunTool(stuck, {"-heal"});
  RecordEntries record = stuckRecord();
  record["MDMClientRestarted"] = PlistBoolean(true);
  record["LastMDMKickstart"] = PlistDate(kDate);
  record["MDMKickstarts"] = PlistDates({kDate});
  ASSERT_TRUE(RecordIs(kickstarted, stuck, record));
  const std::string kickstart = DateIn(recordOf(kickstarted), "LastMDMKickstart");

  struct Case {
    const char* what;
    bool stillStuck;
  } cases[] = {{"recovered", false}, {"still stuck", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World next = withFolderOf(HealthyMac(), kickstarted);
    if (c.stillStuck) clientStuck(next);
    const Outcome judged = RunTool(next, {"-heal"});
    RecordEntries after = c.stillStuck ? stuckRecord() : healthyRecord();
    if (c.stillStuck) {
      // The series goes on; no second kickstart within 24 hours.
      after["MDMClientStuckSince"] = PlistDate(DateIn(recordOf(kickstarted), "LastRunStart"));
      after["MDMClientStuckRuns"] = PlistInteger(2);
    }
    after["LastMDMKickstart"] = PlistDate(kickstart);
    after["MDMKickstarts"] = PlistDates({kickstart});
    after["MDMClientRecoveredAfterKickstart"] = PlistBoolean(!c.stillStuck);
    EXPECT_TRUE(RecordIs(judged, next, after));

    // A later heal keeps the first one's word, whatever it finds.
    World later = withFolderOf(HealthyMac(), judged);
    if (!c.stillStuck) clientStuck(later);
    const Outcome kept = RunTool(later, {"-heal"});
    EXPECT_NE(recordOf(kept).find("<key>MDMClientRecoveredAfterKickstart</key>\n\t\t" +
                                  PlistBoolean(!c.stillStuck)),
              std::string::npos)
        << recordOf(kept);
  }
}

// A record that cannot be read as root's files are, or that is no record, is set aside with one
// line: the history starts anew, and the heal goes on as if there were none. The record planted
// holds history that a heal of a healthy Mac would carry over (a kickstart of yesterday, a
// capture); none of it reaches the new record.
struct BadRecordCase {
  std::string name;
  std::function<void(World&, const std::string& goodRecord)> plant;
  std::string reason;
  std::string unwritable = "";  // why the new record cannot be written either; "" when it is
};

void PrintTo(const BadRecordCase& c, std::ostream* out) { *out << c.name; }

class BadRecord : public SimulatedMacTest<BadRecordCase> {};

std::string nestedArrays(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<array>";
  for (int i = 0; i < depth; ++i) text += "</array>";
  return text;
}

std::string plistOf(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
         "\n</plist>\n";
}

TEST_P(BadRecord, IsSetAsideAndTheHistoryStartsAnew) {
  const BadRecordCase& c = GetParam();
  const std::time_t now = std::time(nullptr);
  RecordEntries good = healthyRecord();
  good["LastRunStart"] = good["LastRunEnd"] = PlistDate(ago(now, kHour));
  good["LastCapture"] = PlistDate(ago(now, 2 * kDay));
  good["MDMKickstarts"] = PlistDates({ago(now, kDay)});
  World world = HealthyMac();
  c.plant(world, planted(good, now).bytes);

  const Outcome outcome = RunTool(world, {"-heal"});
  const std::string report =
      HealReport(DiagnoseReport(true, false, false, false), false, false, kNever, kNever);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, report);
  std::vector<std::string> log = {kSetAside + c.reason};
  if (!c.unwritable.empty()) log.push_back("error saving status record: " + c.unwritable);
  EXPECT_TRUE(LoggedExactly(outcome, world, {}, report, log));
  if (c.unwritable.empty()) {
    EXPECT_TRUE(RecordIs(outcome, world, healthyRecord()));
  } else {
    EXPECT_EQ(recordOf(outcome), "");
  }
}

const std::string kPath = kStatusFile;

const BadRecordCase kBadRecords[] = {
    {"ALink",
     [](World& w, const std::string& good) {
       w.Put(File("/Library/Application Support/elsewhere.plist", good));
       File link = File(kStatusFile, "/Library/Application Support/elsewhere.plist");
       link.kind = File::Kind::Symlink;
       w.Put(link);
     },
     "refusing " + kPath + ": a symbolic link"},
    {"AFolder", [](World& w, const std::string&) { w.Put(Folder(kStatusFile)); },
     "refusing " + kPath + ": not a regular file", "rename " + kPath + ": is a directory"},
    {"NotRoots",
     [](World& w, const std::string& good) {
       File file(kStatusFile, good);
       file.owner = 501;
       w.Put(file);
     },
     "refusing " + kPath + ": owned by uid 501, not by root"},
    {"GroupWritable",
     [](World& w, const std::string& good) { w.Put(File(kStatusFile, good, 0664)); },
     "refusing " + kPath + ": writable by group or others (mode 0664)"},
    {"WorldWritable",
     [](World& w, const std::string& good) { w.Put(File(kStatusFile, good, 0646)); },
     "refusing " + kPath + ": writable by group or others (mode 0646)"},
    {"InAFolderOthersMayWrite",
     [](World& w, const std::string& good) {
       w.Put(Folder(kFolder, 0777));
       w.Put(File(kStatusFile, good));
     },
     "refusing " + kFolder + ": writable by group or others (mode 0777)"},
    {"Huge",
     [](World& w, const std::string& good) {
       std::string huge = good;
       huge.insert(huge.find("<plist"), std::string(1 << 20, ' '));
       w.Put(File(kStatusFile, huge));
     },
     "read " + kPath + ": file too large"},
    {"DeeplyNested",
     [](World& w, const std::string&) {
       w.Put(File(kStatusFile,
                  plistOf("<dict><key>MDMKickstarts</key>" + nestedArrays(129) + "</dict>")));
     },
     "decode " + kPath +
         ": plist: error parsing XML property list: containers nested deeper than 128"},
    {"Damaged",
     [](World& w, const std::string& good) {
       w.Put(File(kStatusFile, good.substr(0, good.size() / 2)));
     },
     "decode " + kPath +
         ": plist: error parsing XML property list: unclosed token at line 18, "
         "column 2"},
    {"NoDictionary",
     [](World& w, const std::string&) {
       w.Put(File(kStatusFile, plistOf("<array><string>Mode</string></array>")));
     },
     "decode " + kPath +
         ": plist: type mismatch: tried to decode plist type `array' into value of type "
         "`StatusRecord'"},
};

INSTANTIATE_TEST_SUITE_P(StatusRecord, BadRecord, ::testing::ValuesIn(kBadRecords),
                         [](const auto& info) { return info.param.name; });

// A folder that nothing can be written to (a volume mounted read-only): the heal, which cannot save
// its state either, fails as always; the record's failure is one more line, and the old record
// stays whole.
TEST_F(StatusRecordSequence, AFolderThatCannotBeWrittenKeepsTheOldRecordWhole) {
  const std::time_t now = std::time(nullptr);
  RecordEntries old = healthyRecord();
  old["LastRunStart"] = old["LastRunEnd"] = old["LastSuccessfulRun"] = PlistDate(ago(now, kHour));
  World world = HealthyMac();
  const File oldRecord = planted(old, now);
  const File state(kStateFile,
                   "{\"last_mdm_kickstart\":\"0001-01-01T00:00:00Z\","
                   "\"last_software_update_kickstart\":\"0001-01-01T00:00:00Z\"}");
  world.Put(Folder(kFolder)).Put(state).Put(oldRecord);
  world.readOnlyFolders.push_back(kFolder);

  const Outcome outcome = RunTool(world, {"-heal"});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_TRUE(
      LoggedExactly(outcome, world,
                    {"error healing: error saving state: error saving state: open " +
                         std::string(kStateFile) + ": read-only file system",
                     "error saving status record: open " + kPath + ": read-only file system"},
                    ""));
  EXPECT_TRUE(FilesAre(outcome, world, {Folder(kFolder), state, oldRecord}));
}

// Only a heal reads or writes the record: a record that a heal would set aside with a line goes
// unnoticed by the other modes, and stays as it was.
TEST_F(StatusRecordSequence, OtherModesNeitherReadNorWriteTheRecord) {
  World world = HealthyMac();
  File link = File(kStatusFile, "/Library/Application Support/elsewhere.plist", 0777);
  link.kind = File::Kind::Symlink;
  world.Put(Folder(kFolder)).Put(link);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-diagnose"}, {"-version"}, {"-help"}, {"-bogus"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome outcome = RunTool(world, args);
    EXPECT_EQ(outcome.err.find("status record"), std::string::npos) << outcome.err;
    EXPECT_TRUE(FilesAre(outcome, world, {Folder(kFolder), link}));
  }
}

}  // namespace
}  // namespace kelvarin::sim
