// -heal and -force-heal in a simulated Mac: what is captured and kickstarted on each side of the
// OS-version gate and of the 24-hour limit, the files written byte for byte, the heal report,
// and each failure chain, with the status record that each heal leaves on a Mac that had none.
// Kickstart times are set relative to the real clock, since the binary reads it. What the record
// keeps from one heal to the next is in status_test.cpp.
#include <algorithm>
#include <csignal>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "plist-manager/expected_default_settings.hpp"
#include "plist-manager/settings_decoding.hpp"
#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

using text::SyslogEntry;

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
const std::string kFolder = kDataFolder;
const std::string kNeverStamp = "0001-01-01T00:00:00Z";

const std::string kDefaultSettings = testing::kExpectedDefaultSettings;

std::string stateJson(const std::string& mdm, const std::string& softwareUpdate) {
  return "{\"last_mdm_kickstart\":\"" + mdm + "\",\"last_software_update_kickstart\":\"" +
         softwareUpdate + "\"}";
}

File capturedFile() {
  return File(std::string(kDiagnosesFolder) + "/" + text::kCaptureName,
              "captured system diagnosis\n");
}

// The folder of the captures: as a heal that captures leaves it, root's alone, unless a case
// gives another mode or owner.
File diagnosesFolder(mode_t mode = 0700, uid_t owner = 0) {
  File folder = Folder(kDiagnosesFolder, mode);
  folder.owner = owner;
  return folder;
}

// World changes, each applied to a healthy Mac.
void clientStuck(World& w) { SetClientLog(w, ""); }
void updatesStuck(World& w) {
  SetUpdatesLog(w, SyslogEntry("11:07", text::ServerRequest("ScheduleOSUpdate")));
}
void bothStuck(World& w) {
  clientStuck(w);
  updatesStuck(w);
}
void capturesAllowed(World& w) { w.Put(File(kSettingsFile, text::SettingsAllowingCaptures(5))); }
std::string settingsForbiddingCaptures(int max) {
  std::string settings = text::SettingsAllowingCaptures(max);
  return settings.replace(settings.find("<true/>"), 7, "<false/>");
}

// A configuration profile's managed settings, as macOS writes them (0644, root's) unless a case
// says otherwise.
void profile(World& w, const std::string& bytes, mode_t mode = 0644) {
  w.Put(File(kManagedSettingsFile, bytes, mode));
}
std::string xmlProfile(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n" +
         entries + "</dict>\n</plist>\n";
}
// Binary profiles from an independent writer (Python's plistlib, FMT_BINARY).
// {ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION: False}
const std::string kBinaryProfileForbidding = testing::fromHex(
    "62706c6973743030d101025f1029414c4c4f575f4155544f4d415449435f53595354454d5f444941474e4f534953"
    "5f4352454154494f4e08080b370000000000000101000000000000000300000000000000000000000000000038");
// {ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION: True}
const std::string kBinaryProfileAllowing = testing::fromHex(
    "62706c6973743030d101025f1029414c4c4f575f4155544f4d415449435f53595354454d5f444941474e4f534953"
    "5f4352454154494f4e09080b370000000000000101000000000000000300000000000000000000000000000038");
// The settings a heal says it used, when a profile is in force.
std::string settingsFrom(bool allowFromProfile, bool maxFromProfile) {
  return std::string("settings: ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION from ") +
         (allowFromProfile ? kManagedSettingsFile : kSettingsFile) +
         ", MAX_NUMBER_OF_REPORTS from " + (maxFromProfile ? kManagedSettingsFile : kSettingsFile);
}
// Settings that allow captures, keep `max` and hold `minimum` (an XML element, as it stands) for
// the minimum time between captures.
std::string settingsWithMinimum(int max, const std::string& minimum) {
  std::string settings = text::SettingsAllowingCaptures(max);
  return settings.insert(settings.find("</dict>"),
                         "  <key>MINIMUM_HOURS_BETWEEN_CAPTURES</key>\n  " + minimum + "\n");
}
// A capture, named `name`, made that many seconds before the run.
File captureMadeAgo(const std::string& name, std::int64_t ago) {
  File capture(std::string(kDiagnosesFolder) + "/" + name, "old");
  capture.mtime = std::time(nullptr) - ago;
  return capture;
}
std::string profileRefused(const std::string& reason) {
  return std::string("A system diagnosis has not been created: error reading managed settings: ") +
         reason;
}

// One heal, built up by name: the Mac, the state file before, and what the heal must do.
struct HealCase {
  explicit HealCase(std::string name) : name(std::move(name)) {}

  HealCase Args(std::vector<std::string> value) && {
    return set(&HealCase::args, std::move(value));
  }
  HealCase Mac(std::function<void(World&)> value) && {
    return set(&HealCase::change, std::move(value));
  }
  // A state file with each kickstart that many seconds before the run; nothing for never.
  HealCase State(std::optional<std::int64_t> mdmAgo, std::optional<std::int64_t> updateAgo) && {
    stateFile = true;
    mdmKickstartAgo = mdmAgo;
    updateKickstartAgo = updateAgo;
    return std::move(*this);
  }
  // A member that the state file holds before its two times (written back without it).
  HealCase StateMember(std::string value) && {
    return set(&HealCase::stateMember, std::move(value));
  }
  HealCase Facts(bool enrolled, bool identity, bool client, bool updates) && {
    facts = {enrolled, identity, client, updates};
    return std::move(*this);
  }
  HealCase Restarts(bool mdm, bool updates) && {
    mdmRestarted = mdm;
    updateRestarted = updates;
    return std::move(*this);
  }
  HealCase Log(std::vector<std::string> value) && { return set(&HealCase::log, std::move(value)); }
  HealCase Calls(std::vector<Call> value) && { return set(&HealCase::calls, std::move(value)); }
  // Files the heal leaves in the tool's folder besides the folder itself and the state file.
  HealCase Files(std::vector<File> value) && { return set(&HealCase::files, std::move(value)); }
  // The heal fails with "error healing: " and this; no report, and the state file stays as it was
  // unless the failure saves the kickstarts made so far.
  HealCase Fails(std::string value) && { return set(&HealCase::error, std::move(value)); }
  HealCase SavesKickstartsSoFar() && { return set(&HealCase::savesState, true); }
  // The status record before cannot be read, and the one after not written, for these reasons,
  // logged last.
  HealCase RecordUnusable(std::string unread, std::string unwritten) && {
    recordUnread = std::move(unread);
    return set(&HealCase::recordUnwritable, std::move(unwritten));
  }

  std::string name;
  std::vector<std::string> args = {"-heal"};
  std::function<void(World&)> change = [](World&) {};
  bool stateFile = false;
  std::string stateMember;
  std::optional<std::int64_t> mdmKickstartAgo, updateKickstartAgo;
  std::vector<bool> facts = {true, false, false, false};
  bool mdmRestarted = false, updateRestarted = false;
  std::vector<std::string> log;
  std::vector<Call> calls;
  std::vector<File> files;
  std::string error;
  bool savesState = false;
  std::string recordUnread;
  std::string recordUnwritable;

 private:
  template <class T>
  HealCase set(T HealCase::*field, T value) {
    this->*field = std::move(value);
    return std::move(*this);
  }
};

void PrintTo(const HealCase& c, std::ostream* out) { *out << c.name; }

// The status record of the case's heal, which finds none before it: its history starts with it.
RecordEntries statusRecord(const HealCase& c, std::time_t now) {
  const bool forced = std::find(c.args.begin(), c.args.end(), "-force-heal") != c.args.end();
  const bool failed = !c.error.empty();
  const bool diagnosisEnded = !c.error.starts_with("error running diagnostics");
  const bool stateLoaded = diagnosisEnded && !c.error.starts_with("error loading state");
  RecordEntries record = {
      {"Version", PlistString(std::string(build::kVersion))},
      {"Mode", PlistString(forced ? "force-heal" : "heal")},
      {"LastRunStart", PlistDate(kDate)},
      {"LastRunEnd", PlistDate(kDate)},
      {"LastExitStatus", PlistInteger(failed ? 1 : 0)},
      {"MDMClientRestarted", PlistBoolean(c.mdmRestarted)},
      {"SoftwareUpdateDaemonRestarted", PlistBoolean(c.updateRestarted)},
  };
  if (failed) {
    record["LastError"] = PlistString(c.error);
  } else {
    record["LastSuccessfulRun"] = PlistDate(kDate);
  }
  if (!forced && diagnosisEnded) {
    const char* keys[] = {"MDMEnrolled", "MDMIdentityError", "MDMClientStuck",
                          "MDMSoftwareUpdatesStuck"};
    for (int i = 0; i < 4; ++i) record[keys[i]] = PlistBoolean(c.facts[i]);
    for (int i = 1; i < 4; ++i) {
      record[std::string(keys[i]) + "Runs"] = PlistInteger(c.facts[i] ? 1 : 0);
      if (c.facts[i]) record[std::string(keys[i]) + "Since"] = PlistDate(kDate);
    }
  }
  const struct {
    bool restarted;
    const std::optional<std::int64_t>& ago;
    const char* last;
    const char* list;
  } daemons[] = {
      {c.mdmRestarted, c.mdmKickstartAgo, "LastMDMKickstart", "MDMKickstarts"},
      {c.updateRestarted, c.updateKickstartAgo, "LastSoftwareUpdateDaemonKickstart",
       "SoftwareUpdateDaemonKickstarts"},
  };
  for (const auto& daemon : daemons) {
    if (daemon.restarted) {
      record[daemon.last] = PlistDate(kDate);
      record[daemon.list] = PlistDates({kDate});
    } else if (stateLoaded && c.stateFile && daemon.ago) {
      record[daemon.last] = PlistDate(DateText(now - *daemon.ago));
    }
  }
  const std::string notCreated = "A system diagnosis has not been created: ";
  for (const std::string& line : c.log) {
    if (line.starts_with("A system diagnosis has been successfully created")) {
      record["CaptureResult"] = PlistString("created");
      record["LastCapture"] = PlistDate(kDate);
    } else if (line.starts_with(notCreated)) {
      record["CaptureResult"] = PlistString(line.substr(notCreated.size()));
    }
  }
  return record;
}

class Heal : public SimulatedMacTest<HealCase> {};

TEST_P(Heal, DoesWhatTheMacNeedsAndReportsIt) {
  const HealCase& c = GetParam();
  World world = HealthyMac();
  c.change(world);

  const std::time_t now = std::time(nullptr);
  auto stamp = [&](const std::optional<std::int64_t>& ago) {
    return ago ? Rfc3339(now - *ago, world.tz) : kNeverStamp;
  };
  auto shown = [&](const std::optional<std::int64_t>& ago) {
    return ago && c.stateFile ? TimeText(now - *ago, world.tz) : kNever;
  };
  std::string before = stateJson(stamp(c.mdmKickstartAgo), stamp(c.updateKickstartAgo));
  if (!c.stateMember.empty()) before.insert(1, c.stateMember + ",");
  if (c.stateFile) world.Put(File(kStateFile, before));

  const Outcome outcome = RunTool(world, c.args);

  std::vector<File> files = c.files;
  const bool inFolder = std::any_of(files.begin(), files.end(), [](const File& file) {
    return file.path.rfind(kFolder + "/", 0) == 0;
  });
  const bool saved = c.error.empty() || c.savesState;
  if (c.recordUnwritable.empty()) {
    files.push_back(Folder(kFolder));
    files.push_back(File(kStatusFile, RecordBytes(statusRecord(c, now))));
  } else if (inFolder || c.stateFile || saved) {
    files.push_back(Folder(kFolder));
  }
  if (saved) {
    files.push_back(
        File(kStateFile, stateJson(c.mdmRestarted ? kStamp : stamp(c.mdmKickstartAgo),
                                   c.updateRestarted ? kStamp : stamp(c.updateKickstartAgo))));
  } else if (c.stateFile) {
    files.push_back(File(kStateFile, before));
  }
  std::string report;
  std::vector<std::string> log = c.log;
  if (c.error.empty()) {
    report =
        HealReport(DiagnoseReport(c.facts[0], c.facts[1], c.facts[2], c.facts[3]), c.mdmRestarted,
                   c.updateRestarted, shown(c.mdmKickstartAgo), shown(c.updateKickstartAgo));
  } else {
    log.push_back("error healing: " + c.error);
  }
  if (!c.recordUnwritable.empty()) {
    log.push_back("status record set aside, its history starts anew: " + c.recordUnread);
    log.push_back("error saving status record: " + c.recordUnwritable);
  }

  EXPECT_EQ(outcome.out, report);
  EXPECT_EQ(outcome.exitCode, c.error.empty() ? 0 : 1);
  EXPECT_TRUE(LoggedExactly(outcome, world, log, report));
  EXPECT_EQ(outcome.calls, c.calls);
  EXPECT_TRUE(FilesAre(outcome, world, files));
}

const HealCase kHeals[] = {
    HealCase("HealthyMacFirstRunWritesTheZeroState").Calls(Diagnosis() + VersionCheck()),
    HealCase("StuckClientOnAFreshMac")
        .Mac(clientStuck)
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck() + MdmKickstart())
        .Files({File(kSettingsFile, kDefaultSettings)}),
    // A run that ended between writing its new state or settings file and renaming it left
    // that file behind; the next run's saves into the folder remove it. A run still writing
    // (a file newer than this run) and other names are left alone.
    HealCase("LeftoversOfEarlierRunsAreRemoved")
        .Mac([](World& w) {
          clientStuck(w);
          const std::time_t now = std::time(nullptr);
          for (const std::string name :
               {".state.json.tmp-4242-17",
                ".com.brimol.mdm-kelvarin-configuration.plist.tmp-4242-18",
                ".state.json.tmp-4243-19", ".state.json.tmp-copy", "state.json.tmp-4242-20"}) {
            File file(kFolder + "/" + name, "{\"last_mdm_kick");
            file.mtime = name == ".state.json.tmp-4243-19" ? now + kHour : now - kHour;
            w.Put(file);
          }
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck() + MdmKickstart())
        .Files({File(kSettingsFile, kDefaultSettings),
                File(kFolder + "/.state.json.tmp-4243-19", "{\"last_mdm_kick"),
                File(kFolder + "/.state.json.tmp-copy", "{\"last_mdm_kick"),
                File(kFolder + "/state.json.tmp-4242-20", "{\"last_mdm_kick")}),
    HealCase("BothStuckWithCapturesAllowed")
        .Mac([](World& w) {
          bothStuck(w);
          capturesAllowed(w);
        })
        .Facts(true, false, true, true)
        .Restarts(true, true)
        .Log({Captured(true, true)})
        .Calls(Diagnosis() + VersionCheck() + DiskInfoCheck() + Capture() +
               SoftwareUpdateKickstart() + MdmKickstart())
        .Files({File(kSettingsFile, text::SettingsAllowingCaptures(5)), diagnosesFolder(),
                capturedFile()}),
    HealCase("FullDiagnosesFolderLosesItsOldestCapture")
        .Mac([](World& w) {
          updatesStuck(w);
          capturesAllowed(w);
          const std::time_t now = std::time(nullptr);
          int hoursAgo[] = {3, 5, 1, 4, 2};
          for (int i = 0; i < 5; ++i) {
            File old(std::string(kDiagnosesFolder) + "/capture-" + std::to_string(i), "old");
            old.mtime = now - hoursAgo[i] * kHour;
            w.Put(old);
          }
        })
        .State(2 * kHour, 2 * kHour)
        .Facts(true, false, false, true)
        .Log({"Oldest file removed: capture-1", Captured(false, true)})
        .Calls(Diagnosis() + VersionCheck() + DiskInfoCheck() + Capture())
        .Files({File(kSettingsFile, text::SettingsAllowingCaptures(5)), diagnosesFolder(),
                File(std::string(kDiagnosesFolder) + "/capture-0", "old"),
                File(std::string(kDiagnosesFolder) + "/capture-2", "old"),
                File(std::string(kDiagnosesFolder) + "/capture-3", "old"),
                File(std::string(kDiagnosesFolder) + "/capture-4", "old"), capturedFile()}),
    // Earlier versions made the folder with mode 0755; the capture goes in once only root may
    // enter it, and what it held stays.
    HealCase("DiagnosesFolderOpenToAllIsMadeRootsAloneBeforeTheCapture")
        .Mac([](World& w) {
          clientStuck(w);
          capturesAllowed(w);
          w.Put(diagnosesFolder(0755));
          w.Put(File(std::string(kDiagnosesFolder) + "/earlier", "old"));
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({Captured(true, false)})
        .Calls(Diagnosis() + VersionCheck() + DiskInfoCheck() + Capture() + MdmKickstart())
        .Files({File(kSettingsFile, text::SettingsAllowingCaptures(5)), diagnosesFolder(),
                File(std::string(kDiagnosesFolder) + "/earlier", "old"), capturedFile()}),
    // A folder that a user owns could be opened to others again at any time: no capture goes
    // there, nothing in it is touched, and the heal goes on.
    HealCase("DiagnosesFolderOfAUserRefusesTheCapture")
        .Mac([](World& w) {
          clientStuck(w);
          w.Put(File(kSettingsFile, text::SettingsAllowingCaptures(1)));
          w.Put(diagnosesFolder(0755, 501));
          w.Put(File(std::string(kDiagnosesFolder) + "/earlier", "old"));
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({std::string("A system diagnosis has not been created: refusing ") + kDiagnosesFolder +
              ": owned by uid 501, not by root"})
        .Calls(Diagnosis() + VersionCheck() + DiskInfoCheck() + MdmKickstart())
        .Files({File(kSettingsFile, text::SettingsAllowingCaptures(1)), diagnosesFolder(0755, 501),
                File(std::string(kDiagnosesFolder) + "/earlier", "old")}),
    HealCase("TooLittleFreeSpaceSkipsTheCaptureNotTheKickstart")
        .Mac([](World& w) {
          clientStuck(w);
          capturesAllowed(w);
          w.Answer(kDiskutil, Prints(text::DiskInfo("9.5")));
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({"A system diagnosis has not been created: device free space is less than 10GB: "
              "9.500000"})
        .Calls(Diagnosis() + VersionCheck() + DiskInfoCheck() + MdmKickstart())
        .Files({File(kSettingsFile, text::SettingsAllowingCaptures(5))}),
    HealCase("FailedCaptureIsLoggedAndTheHealGoesOn")
        .Mac([](World& w) {
          clientStuck(w);
          capturesAllowed(w);
          w.Answer(kSysdiagnose, ExitsWith(1, "sysdiagnose: 100% busy\n"));
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({"A system diagnosis has not been created: error code while generating new system "
              "diagnosis[1]: sysdiagnose: 100% busy\n"})
        .Calls(Diagnosis() + VersionCheck() + DiskInfoCheck() + Capture() + MdmKickstart())
        .Files({File(kSettingsFile, text::SettingsAllowingCaptures(5)), diagnosesFolder()}),
    // Settings from a configuration profile. The heals above have none: they log nothing of it.
    HealCase("ProfileAllowsCapturesOverTheDefaultSettings")
        .Mac([](World& w) {
          clientStuck(w);
          profile(w, xmlProfile("\t<key>ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION</key>\n"
                                "\t<true/>\n"
                                "\t<key>MAX_NUMBER_OF_REPORTS</key>\n"
                                "\t<integer>3</integer>\n"));
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({kSettingsNotFound, settingsFrom(true, true), Captured(true, false)})
        .Calls(Diagnosis() + VersionCheck() + DiskInfoCheck() + Capture() + MdmKickstart())
        .Files({File(kSettingsFile, kDefaultSettings), diagnosesFolder(), capturedFile()}),
    HealCase("ProfileForbidsCapturesOverSettingsThatAllowThem")
        .Mac([](World& w) {
          clientStuck(w);
          capturesAllowed(w);
          profile(w, kBinaryProfileForbidding);
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({settingsFrom(true, false), kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck() + MdmKickstart())
        .Files({File(kSettingsFile, text::SettingsAllowingCaptures(5))}),
    // The profile allows captures; the settings file forbids them and keeps at most one.
    HealCase("PartialProfileLeavesTheOtherSettingToTheSettingsFile")
        .Mac([](World& w) {
          clientStuck(w);
          w.Put(File(kSettingsFile, settingsForbiddingCaptures(1)));
          w.Put(File(std::string(kDiagnosesFolder) + "/old", "old"));
          profile(w, kBinaryProfileAllowing);
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({settingsFrom(true, false), "Oldest file removed: old", Captured(true, false)})
        .Calls(Diagnosis() + VersionCheck() + DiskInfoCheck() + Capture() + MdmKickstart())
        .Files({File(kSettingsFile, settingsForbiddingCaptures(1)), diagnosesFolder(),
                capturedFile()}),
    HealCase("DamagedProfileRefusesTheCapture")
        .Mac([](World& w) {
          clientStuck(w);
          capturesAllowed(w);
          profile(w, kBinaryProfileAllowing.substr(0, kBinaryProfileAllowing.size() - 8));
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({profileRefused(
            std::string("decode ") + kManagedSettingsFile +
            ": plist: error parsing binary property list: trailer: offset size 11 not in 1..8")})
        .Calls(Diagnosis() + VersionCheck() + MdmKickstart())
        .Files({File(kSettingsFile, text::SettingsAllowingCaptures(5))}),
    HealCase("ProfileWithAWrongTypeRefusesTheCapture")
        .Mac([](World& w) {
          clientStuck(w);
          capturesAllowed(w);
          profile(w, xmlProfile("\t<key>MAX_NUMBER_OF_REPORTS</key>\n\t<string>3</string>\n"));
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({profileRefused(std::string("decode ") + kManagedSettingsFile +
                             ": plist: type mismatch: tried to decode plist type `string' into "
                             "value of type `int'")})
        .Calls(Diagnosis() + VersionCheck() + MdmKickstart())
        .Files({File(kSettingsFile, text::SettingsAllowingCaptures(5))}),
    HealCase("ProfileOthersMayWriteRefusesTheCapture")
        .Mac([](World& w) {
          clientStuck(w);
          profile(w,
                  xmlProfile("\t<key>ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION</key>\n"
                             "\t<true/>\n"),
                  0666);
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({kSettingsNotFound, profileRefused(std::string("refusing ") + kManagedSettingsFile +
                                                ": writable by group or others (mode 0666)")})
        .Calls(Diagnosis() + VersionCheck() + MdmKickstart())
        .Files({File(kSettingsFile, kDefaultSettings)}),
    // Opening it must not wait for a writer: the heal goes on without a capture.
    HealCase("AFifoForTheManagedPreferencesFolderRefusesTheCapture")
        .Mac([](World& w) {
          clientStuck(w);
          capturesAllowed(w);
          w.Put(Special(File::Kind::Fifo, "/Library/Managed Preferences"));
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({profileRefused(std::string("open ") + kManagedSettingsFile + ": not a directory")})
        .Calls(Diagnosis() + VersionCheck() + MdmKickstart())
        .Files({File(kSettingsFile, text::SettingsAllowingCaptures(5))}),
    // The minimum time between captures, from a profile: a capture three hours old holds back
    // this one, and nothing is removed to make room for it.
    HealCase("RecentCaptureHoldsBackTheCaptureOfAStuckHeal")
        .Mac([](World& w) {
          clientStuck(w);
          w.Put(File(kSettingsFile, text::SettingsAllowingCaptures(1)));
          profile(w, xmlProfile("\t<key>MINIMUM_HOURS_BETWEEN_CAPTURES</key>\n"
                                "\t<integer>24</integer>\n"));
          w.Put(captureMadeAgo("earlier", 3 * kHour));
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({settingsFrom(false, false) + ", MINIMUM_HOURS_BETWEEN_CAPTURES from " +
                  kManagedSettingsFile,
              "A system diagnosis has not been created: the newest capture, earlier, is 3 h 0 min "
              "old, less than MINIMUM_HOURS_BETWEEN_CAPTURES (24 h)"})
        .Calls(Diagnosis() + VersionCheck() + DiskInfoCheck() + MdmKickstart())
        .Files({File(kSettingsFile, text::SettingsAllowingCaptures(1)), diagnosesFolder(),
                File(std::string(kDiagnosesFolder) + "/earlier", "old")}),
    HealCase("ForceHealCapturesWhateverTheTimeSinceTheLastCapture")
        .Args({"-force-heal"})
        .Mac([](World& w) {
          w.Put(File(kSettingsFile, settingsWithMinimum(1, "<integer>24</integer>")));
          w.Put(captureMadeAgo("earlier", kHour));
          SetOsVersion(w, "14.4.1");
        })
        .Facts(false, false, false, false)
        .Log({"Oldest file removed: earlier", Captured(false, false)})
        .Calls({VersionCheck(), DiskInfoCheck(), Capture()})
        .Files({File(kSettingsFile, settingsWithMinimum(1, "<integer>24</integer>")),
                diagnosesFolder(), capturedFile()}),
    HealCase("NegativeMinimumTimeRefusesTheCapture")
        .Mac([](World& w) {
          clientStuck(w);
          w.Put(File(kSettingsFile, settingsWithMinimum(5, "<integer>-1</integer>")));
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({std::string("A system diagnosis has not been created: "
                          "MINIMUM_HOURS_BETWEEN_CAPTURES in ") +
              kSettingsFile + " is -1; it must be from 0 to 8760"})
        .Calls(Diagnosis() + VersionCheck() + MdmKickstart())
        .Files({File(kSettingsFile, settingsWithMinimum(5, "<integer>-1</integer>"))}),
    HealCase("MinimumTimeOfAnotherTypeRefusesTheCapture")
        .Mac([](World& w) {
          clientStuck(w);
          w.Put(File(kSettingsFile, settingsWithMinimum(5, "<real>24.5</real>")));
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({"A system diagnosis has not been created: plist: type mismatch: tried to decode "
              "plist type `real' into value of type `int'"})
        .Calls(Diagnosis() + VersionCheck() + MdmKickstart())
        .Files({File(kSettingsFile, settingsWithMinimum(5, "<real>24.5</real>"))}),
    HealCase("MinimumTimeBeyondAnyIntegerInAProfileRefusesTheCapture")
        .Mac([](World& w) {
          clientStuck(w);
          capturesAllowed(w);
          profile(w, xmlProfile("\t<key>MINIMUM_HOURS_BETWEEN_CAPTURES</key>\n"
                                "\t<integer>99999999999999999999</integer>\n"));
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({profileRefused(std::string("decode ") + kManagedSettingsFile +
                             ": plist: error parsing XML property list: integer "
                             "\"99999999999999999999\" out of range")})
        .Calls(Diagnosis() + VersionCheck() + MdmKickstart())
        .Files({File(kSettingsFile, text::SettingsAllowingCaptures(5))}),
    HealCase("PerUserProfileIsNotRead")
        .Mac([](World& w) {
          clientStuck(w);
          w.Put(File("/Library/Managed Preferences/admin/com.brimol.mdm-kelvarin.plist",
                     kBinaryProfileAllowing));
        })
        .Facts(true, false, true, false)
        .Restarts(true, false)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck() + MdmKickstart())
        .Files({File(kSettingsFile, kDefaultSettings)}),

    HealCase("NoKickstartOn14_4")
        .Mac([](World& w) {
          bothStuck(w);
          SetOsVersion(w, "14.4");
        })
        .Facts(true, false, true, true)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck())
        .Files({File(kSettingsFile, kDefaultSettings)}),
    HealCase("KickstartsOn14_3_1")
        .Mac([](World& w) {
          bothStuck(w);
          SetOsVersion(w, "14.3.1");
        })
        .State(std::nullopt, std::nullopt)
        .Facts(true, false, true, true)
        .Restarts(true, true)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck() + SoftwareUpdateKickstart() + MdmKickstart())
        .Files({File(kSettingsFile, kDefaultSettings)}),
    HealCase("NoSecondKickstartWithin24Hours")
        .Mac(bothStuck)
        .State(23 * kHour + 50 * kMinute, 23 * kHour + 50 * kMinute)
        .Facts(true, false, true, true)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck())
        .Files({File(kSettingsFile, kDefaultSettings)}),
    HealCase("KickstartsAgainAfter24Hours")
        .Mac(bothStuck)
        .State(24 * kHour + 10 * kMinute, 24 * kHour + 10 * kMinute)
        .Facts(true, false, true, true)
        .Restarts(true, true)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck() + SoftwareUpdateKickstart() + MdmKickstart())
        .Files({File(kSettingsFile, kDefaultSettings)}),
    // A member that selects no time is skipped whatever it holds, even a number too large for
    // any reader: the heal goes on as with a file without it.
    HealCase("UnknownStateMemberWithAHugeNumber")
        .Mac(bothStuck)
        .State(23 * kHour + 50 * kMinute, 24 * kHour + 10 * kMinute)
        .StateMember(R"("n":1e999)")
        .Facts(true, false, true, true)
        .Restarts(false, true)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck() + SoftwareUpdateKickstart())
        .Files({File(kSettingsFile, kDefaultSettings)}),
    HealCase("KickstartTimeInTheFutureBlocks")
        .Mac(clientStuck)
        .State(-kHour, 48 * kHour)
        .Facts(true, false, true, false)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck())
        .Files({File(kSettingsFile, kDefaultSettings)}),
    HealCase("OnlyUpdatesStuckKickstartsOnlyTheSoftwareUpdateDaemon")
        .Mac([](World& w) {
          updatesStuck(w);
          w.Answer(kPkill, ExitsWith(1, ""));  // no BrainService running: ignored
        })
        .Facts(true, false, false, true)
        .Restarts(false, true)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck() + SoftwareUpdateKickstart())
        .Files({File(kSettingsFile, kDefaultSettings)}),
    HealCase("ForceHealSkipsTheDiagnosisAndThe24HourLimit")
        .Args({"-force-heal"})
        .State(kHour, kHour)
        .Facts(false, false, false, false)
        .Restarts(true, true)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(std::vector<Call>{VersionCheck()} + SoftwareUpdateKickstart() + MdmKickstart())
        .Files({File(kSettingsFile, kDefaultSettings)}),
    HealCase("ForceHealWithHealKeepsTheVersionGate")
        .Args({"-heal", "-force-heal"})
        .Mac([](World& w) {
          capturesAllowed(w);
          SetOsVersion(w, "14.4.1");
        })
        .Facts(false, false, false, false)
        .Log({Captured(false, false)})
        .Calls({VersionCheck(), DiskInfoCheck(), Capture()})
        .Files({File(kSettingsFile, text::SettingsAllowingCaptures(5)), diagnosesFolder(),
                capturedFile()}),

    HealCase("DiagnosisFailsBeforeTheStateIsRead")
        .Mac([](World& w) { w.Answer(kProfiles, ExitsWith(1, "E\n")); })
        .State(kHour, std::nullopt)
        .Calls({EnrollmentCheck()})
        .Fails("error running diagnostics: error checking if device is mdm enrolled: error code "
               "checking mdm enrolled status[1]: E\n"),
    HealCase("ProfilesMissing")
        .Mac([](World& w) { w.missingTools.push_back(kProfiles); })
        .State(kHour, std::nullopt)
        .Fails("error running diagnostics: error checking if device is mdm enrolled: error "
               "running command to check mdm enrollment status: error running command: fork/exec "
               "/usr/bin/profiles: no such file or directory"),
    HealCase("EmptyStateFile")
        .Mac([](World& w) { w.Put(File(kStateFile, "")); })
        .Calls(Diagnosis())
        .Files({File(kStateFile, "")})
        .Fails("error loading state: error json decoding state file: unexpected end of JSON "
               "input"),
    HealCase("FileWhereTheToolsFolderShouldBe")
        .Mac([](World& w) { w.Put(File(kFolder, "not a folder")); })
        .Calls(Diagnosis())
        .Files({File(kFolder, "not a folder")})
        .Fails("error loading state: error reading state file :open /Library/Application "
               "Support/mdm-kelvarin/state.json: not a directory")
        .RecordUnusable("open /Library/Application Support/mdm-kelvarin/status.plist: not a "
                        "directory",
                        "mkdir /Library/Application Support/mdm-kelvarin: file exists"),
    HealCase("SwVersFailsBeforeAnyCapture")
        .Mac([](World& w) {
          bothStuck(w);
          w.Answer(kSwVers, ExitsWith(1, "sw_vers: failed\n", "13.6.1\n"));
        })
        .Facts(true, false, true, true)
        .Calls(Diagnosis() + VersionCheck())
        .Fails("error retrieving device current OS version: error code from command[1]: "
               "sw_vers: failed\n"),
    HealCase("SwVersMissing")
        .Mac([](World& w) { w.missingTools.push_back(kSwVers); })
        .Calls(Diagnosis())
        .Fails("error retrieving device current OS version: error running command: fork/exec "
               "/usr/bin/sw_vers: no such file or directory"),
    HealCase("SwVersPrintsNothing")
        .Mac([](World& w) { w.Answer(kSwVers, Prints("")); })
        .Calls(Diagnosis() + VersionCheck())
        .Fails("error checking if device current OS version supports running auto remediation: "
               "Malformed version: "),
    HealCase("DnsFlushFails")
        .Mac([](World& w) {
          bothStuck(w);
          w.Answer(kDscacheutil, ExitsWith(1, ""));
        })
        .Facts(true, false, true, true)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck() + SoftwareUpdateKickstart()[0])
        .Files({File(kSettingsFile, kDefaultSettings)})
        .Fails("error kickstarting software update daemon: error flushing dns cache: error code "
               "from command[1]: "),
    HealCase("SoftwareUpdateKickstartFails")
        .Mac([](World& w) {
          bothStuck(w);
          w.Answer(kLaunchctl, ExitsWith(113, "Could not find service\n"),
                   "system/com.apple.softwareupdated");
        })
        .State(std::nullopt, std::nullopt)
        .Facts(true, false, true, true)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck() + SoftwareUpdateKickstart())
        .Files({File(kSettingsFile, kDefaultSettings)})
        .Fails("error kickstarting software update daemon: error kickstarting software update "
               "daemon: error code from command[113]: Could not find service\n"),
    // The software update kickstart that went before is remembered, so that the next heal keeps
    // to one a day.
    HealCase("MdmKickstartKilledAfterTheSoftwareUpdateKickstart")
        .Mac([](World& w) {
          bothStuck(w);
          w.Answer(kLaunchctl, KilledBy(SIGKILL), "system/com.apple.mdmclient.daemon");
        })
        .State(std::nullopt, 48 * kHour)
        .Facts(true, false, true, true)
        .Restarts(false, true)
        .SavesKickstartsSoFar()
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck() + SoftwareUpdateKickstart() + MdmKickstart())
        .Files({File(kSettingsFile, kDefaultSettings)})
        .Fails("error kickstarting mdm: error code from command[-1]: "),
    HealCase("LaunchctlMissing")
        .Mac([](World& w) {
          clientStuck(w);
          w.missingTools.push_back(kLaunchctl);
        })
        .Facts(true, false, true, false)
        .Log({kSettingsNotFound, kCaptureRefused})
        .Calls(Diagnosis() + VersionCheck())
        .Files({File(kSettingsFile, kDefaultSettings)})
        .Fails("error kickstarting mdm: error running command: error running command: fork/exec "
               "/bin/launchctl: no such file or directory"),
};

INSTANTIATE_TEST_SUITE_P(Heals, Heal, ::testing::ValuesIn(kHeals),
                         [](const auto& info) { return info.param.name; });

// A heal whose report standard output does not take keeps what it did: the kickstart is made and
// saved and the system log gets the report; the lost report is logged and the status is 1.
class LostHealReport : public OnSimulatedMac {};

TEST_F(LostHealReport, KeepsWhatTheHealDidAndEndsWithStatus1) {
  World world = HealthyMac();
  clientStuck(world);
  const std::time_t now = std::time(nullptr);
  const Outcome outcome = RunTool(world, {"-heal"}, StandardOutput::FullDevice);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_TRUE(LoggedExactly(
      outcome, world,
      {kSettingsNotFound, kCaptureRefused,
       "error writing report: write standard output: no space left on device"},
      HealReport(DiagnoseReport(true, false, true, false), true, false, kNever, kNever)));
  EXPECT_EQ(outcome.calls, Diagnosis() + VersionCheck() + MdmKickstart());
  // The record tells the status; no error was logged after "error healing: ".
  RecordEntries record = statusRecord(HealCase("lost report")
                                          .Facts(true, false, true, false)
                                          .Restarts(true, false)
                                          .Log({kSettingsNotFound, kCaptureRefused}),
                                      now);
  record["LastExitStatus"] = PlistInteger(1);
  record.erase("LastSuccessfulRun");
  EXPECT_TRUE(FilesAre(
      outcome, world,
      {Folder(kFolder), File(kSettingsFile, kDefaultSettings),
       File(kStateFile, stateJson(kStamp, kNeverStamp)), File(kStatusFile, RecordBytes(record))}));
}

}  // namespace
}  // namespace kelvarin::sim
