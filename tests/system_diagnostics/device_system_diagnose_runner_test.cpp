#include "system_diagnostics/device_system_diagnose_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <set>

#include "directory_reader/os_dir_reader.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_command_runner.hpp"
#include "fakes/fake_plist_manager.hpp"
#include "fakes/log_capture.hpp"
#include "file_remover/os_file_remover.hpp"
#include "support/temp_dir.hpp"

namespace kelvarin {
namespace {

using ::testing::ElementsAre;
using testing::FakeCall;
using testing::FakeClock;
using testing::FakeCommandRunner;
using testing::FakePlistManager;
using ::testing::IsEmpty;
using testing::LogCapture;
using testing::PlistSave;
using testing::PlistValues;
using testing::TempDir;

constexpr char kAllow[] = "ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION";
constexpr char kMax[] = "MAX_NUMBER_OF_REPORTS";
constexpr char kMinimum[] = "MINIMUM_HOURS_BETWEEN_CAPTURES";
constexpr char kDisabled[] = "Allow Automatic System Diagnosis Creation' is disabled";
constexpr char kDiskutil[] = "/usr/sbin/diskutil";
constexpr char kSysdiagnose[] = "/usr/bin/sysdiagnose";

// The free space line of "diskutil info /", with room for a capture (free_space_test.cpp reads
// whole outputs).
constexpr char kDiskInfo[] = "   Container Free Space:      245.1 GB (245107195904 Bytes)\n";

// The clock's reading in every run; the captures of most tests are decades older.
constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kHour = 3600;

// Makes the named entries' file information unreadable, as for entries that vanish after the
// listing.
class UnreadableInfo final : public DirReader {
 public:
  UnreadableInfo(const DirReader& real, std::set<std::string> names)
      : real_(real), names_(std::move(names)) {}
  Result<std::vector<DirEntry>> ReadDir(const std::string& path) const override {
    auto result = real_.ReadDir(path);
    for (DirEntry& entry : result.value) {
      if (names_.count(entry.Name) == 0) continue;
      entry.Info = [path = path + "/" + entry.Name]() -> Result<FileInfo> {
        return Error::FromErrno("lstat", path, ENOENT);
      };
    }
    return result;
  }

 private:
  const DirReader& real_;
  std::set<std::string> names_;
};

// An entry to put into the diagnoses folder before a run.
struct Stored {
  std::string name;
  std::int64_t seconds;
  std::int64_t nanoseconds = 0;
  enum Kind { File, EmptyDir, FullDir, LinkToNowhere } kind = File;
};

// One run: a fresh folder, fakes of the settings store and the tools, the real file system for
// the diagnoses folder (DIR in expected texts), and the log captured.
struct Scene {
  Scene() = default;
  // Allowed, with the given maximum and a roomy disk; the tools succeed.
  explicit Scene(std::int64_t max) {
    plist.file = {{kAllow, true}, {kMax, max}};
    runner.On(kDiskutil, 0, kDiskInfo);
    runner.On(kSysdiagnose, 0, "");
  }

  std::string diagnoses() const { return tmp.Path("sysdiagnose"); }
  std::string expand(std::string text) const {
    if (auto at = text.find("DIR"); at != std::string::npos) text.replace(at, 3, diagnoses());
    return text;
  }

  void store(const std::vector<Stored>& entries) const {
    tmp.MakeDir("sysdiagnose");
    for (const Stored& e : entries) {
      const std::string name = "sysdiagnose/" + e.name;
      if (e.kind == Stored::File) {
        tmp.WriteFile(name, "capture");
      } else if (e.kind == Stored::LinkToNowhere) {
        EXPECT_EQ(::symlink(tmp.Path("nowhere").c_str(), tmp.Path(name).c_str()), 0) << name;
      } else {
        tmp.MakeDir(name);
        if (e.kind == Stored::FullDir) tmp.WriteFile(name + "/inside");
      }
    }
    // Last, as adding to a folder changes its time.
    for (const Stored& e : entries) {
      tmp.SetModTime("sysdiagnose/" + e.name, e.seconds, e.nanoseconds);
    }
  }

  Error diagnose(const DirReader& dirs, CaptureRequest request = CaptureRequest::WhenStuck) const {
    const SystemDiagnosisPaths paths{"/settings/", "settings.plist", diagnoses()};
    return DeviceSystemDiagnoseRunner(plist, runner, dirs, remover, clock, paths)
        .Diagnose(ctx, request);
  }
  Error diagnose() const { return diagnose(reader); }

  bool captured() const {
    return !runner.calls.empty() &&
           runner.calls.back() == FakeCall{kSysdiagnose, {"-u", "-f", diagnoses()}};
  }

  // The names left in the diagnoses folder, in order.
  std::vector<std::string> left() const {
    auto [entries, err] = reader.ReadDir(diagnoses());
    EXPECT_FALSE(err) << err.Message();
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.Name);
    return names;
  }

  // The messages logged; each went to standard error and to the system log at notice priority.
  std::vector<std::string> logged() const {
    std::vector<std::string> messages;
    for (const auto& [level, message] : log.systemLog) {
      EXPECT_EQ(level, 5);
      EXPECT_TRUE(std::count(log.standardError.begin(), log.standardError.end(),
                             "HEADER " + message + "\n") == 1)
          << message;
      messages.push_back(message);
    }
    EXPECT_EQ(log.standardError.size(), messages.size());
    return messages;
  }

  TempDir tmp;
  LogCapture log;
  Context ctx;
  FakePlistManager plist;
  FakeCommandRunner runner;
  OsDirReader reader;
  OsFileRemover remover;
  FakeClock clock{Time::FromUnix(kNow, 0, Zone::UTC())};
};

TEST(DeviceSystemDiagnoseRunner, SettingsDecideWhetherToGoOn) {
  const std::string file =
      "/Library/Application Support/mdm-kelvarin/com.brimol.mdm-kelvarin-configuration.plist";
  const Error missing = Error::FromErrno("open", file, ENOENT);
  const PlistSave defaults{"/Library/Application Support/mdm-kelvarin/",
                           "com.brimol.mdm-kelvarin-configuration.plist",
                           {{kAllow, false}, {kMax, std::int64_t{5}}}};
  const char saveFailure[] =
      "error creating plist configuration folder: mkdir /Library: read-only file system";
  struct Case {
    std::string name;
    PlistValues file;
    Error loadErr, saveErr;
    std::string want;
    bool defaultsWritten;
  } cases[] = {
      {"missing file: defaults written, which forbid captures", {}, missing, {}, kDisabled, true},
      {"defaults cannot be written", {}, missing, Error::New(saveFailure), saveFailure, true},
      {"file unreadable",
       {},
       Error::FromErrno("open", file, EACCES),
       {},
       "open " + file + ": permission denied",
       false},
      {"file damaged",
       {},
       Error::New("plist: error parsing XML property list: no element found"),
       {},
       "plist: error parsing XML property list: no element found",
       false},
      {"captures forbidden", {{kAllow, false}, {kMax, std::int64_t{5}}}, {}, {}, kDisabled, false},
      {"no keys at all", {}, {}, {}, kDisabled, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene run;
    run.plist.file = c.file;
    run.plist.loadErr = c.loadErr;
    run.plist.saveErr = c.saveErr;
    // The fixed paths; no case reaches the diagnoses folder.
    const DeviceSystemDiagnoseRunner diagnosis(run.plist, run.runner, run.reader, run.remover,
                                               run.clock);

    EXPECT_EQ(diagnosis.Diagnose(run.ctx, CaptureRequest::WhenStuck).Message(), c.want);
    EXPECT_THAT(run.plist.loads, ElementsAre(file));
    if (c.defaultsWritten) {
      EXPECT_THAT(run.plist.saves, ElementsAre(defaults));
      EXPECT_THAT(run.logged(),
                  ElementsAre("Kelvarin configuration file not found, using default values"));
    } else {
      EXPECT_THAT(run.plist.saves, IsEmpty());
      EXPECT_THAT(run.logged(), IsEmpty());
    }
    EXPECT_THAT(run.runner.calls, IsEmpty());
  }
}

// A profile's managed settings file overrides the settings file key by key, after the settings
// file's own steps; the permission and the rotation then read the merged settings.
TEST(DeviceSystemDiagnoseRunner, ProfileSettingsOverrideTheSettingsFileKeyByKey) {
  const std::string managedFile = "/Library/Managed Preferences/com.brimol.mdm-kelvarin.plist";
  const std::string settingsFile = "/settings/settings.plist";
  const auto from = [&](bool allowFromProfile, bool maxFromProfile) {
    return std::string("settings: ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION from ") +
           (allowFromProfile ? managedFile : settingsFile) + ", MAX_NUMBER_OF_REPORTS from " +
           (maxFromProfile ? managedFile : settingsFile);
  };
  // The minimum time between captures is named only when a file sets it.
  const auto withMinimumFrom = [&](bool allowFromProfile, bool maxFromProfile,
                                   bool minimumFromProfile) {
    return from(allowFromProfile, maxFromProfile) + ", MINIMUM_HOURS_BETWEEN_CAPTURES from " +
           (minimumFromProfile ? managedFile : settingsFile);
  };
  const char notFound[] = "Kelvarin configuration file not found, using default values";
  const std::string refusal =
      "refusing " + managedFile + ": writable by group or others (mode 0666)";
  struct Case {
    std::string name;
    PlistValues file;
    Error loadErr;
    std::optional<PlistValues> managed;
    Error managedErr;
    std::vector<Stored> stored;
    std::string want;  // empty: the capture is made
    std::vector<std::string> logged;
    bool profileRead = true;
  } cases[] = {
      {"no profile: the settings file alone, nothing more logged",
       {{kAllow, true}, {kMax, std::int64_t{2}}},
       {},
       std::nullopt,
       {},
       {{"a", 10}, {"b", 20}},
       "",
       {"Oldest file removed: a"}},
      {"no profile, nor its folder",
       {{kAllow, true}, {kMax, std::int64_t{2}}},
       {},
       std::nullopt,
       Error::FromErrno("open", "/Library/Managed Preferences", ENOENT),
       {},
       "",
       {}},
      {"profile allows over a file that forbids",
       {{kAllow, false}, {kMax, std::int64_t{2}}},
       {},
       PlistValues{{kAllow, true}},
       {},
       {{"a", 10}},
       "",
       {from(true, false)}},
      {"profile forbids over a file that allows",
       {{kAllow, true}, {kMax, std::int64_t{2}}},
       {},
       PlistValues{{kAllow, false}},
       {},
       {},
       kDisabled,
       {from(true, false)}},
      {"profile's maximum over the file's",
       {{kAllow, true}, {kMax, std::int64_t{5}}},
       {},
       PlistValues{{kMax, std::int64_t{2}}},
       {},
       {{"a", 10}, {"b", 20}},
       "",
       {from(false, true), "Oldest file removed: a"}},
      {"profile sets both",
       {{kAllow, false}, {kMax, std::int64_t{5}}},
       {},
       PlistValues{{kAllow, true}, {kMax, std::int64_t{1}}},
       {},
       {{"a", 10}},
       "",
       {from(true, true), "Oldest file removed: a"}},
      {"profile holds neither key",
       {{kAllow, true}, {kMax, std::int64_t{5}}},
       {},
       PlistValues{{"OTHER", true}},
       {},
       {},
       "",
       {from(false, false)}},
      {"no settings file: the defaults are written first, then the profile overrides them",
       {},
       Error::FromErrno("open", settingsFile, ENOENT),
       PlistValues{{kAllow, true}},
       {},
       {{"a", 10}},
       "",
       {notFound, from(true, false)}},
      {"settings file unreadable: refused whatever the profile says",
       {},
       Error::FromErrno("open", settingsFile, EACCES),
       PlistValues{{kAllow, true}, {kMax, std::int64_t{5}}},
       {},
       {},
       "open " + settingsFile + ": permission denied",
       {},
       false},
      {"the settings file's minimum time between captures, named as its own",
       {{kAllow, true}, {kMax, std::int64_t{2}}, {kMinimum, std::int64_t{5}}},
       {},
       PlistValues{{kAllow, true}},
       {},
       {{"a", 10}, {"b", 20}},
       "",
       {withMinimumFrom(true, false, false), "Oldest file removed: a"}},
      {"profile's minimum time between captures over the settings file's",
       {{kAllow, true}, {kMax, std::int64_t{2}}, {kMinimum, std::int64_t{1}}},
       {},
       PlistValues{{kMinimum, std::int64_t{24}}},
       {},
       {{"a", 10}, {"b", kNow - 2 * kHour}},
       "the newest capture, b, is 2 h 0 min old, less than MINIMUM_HOURS_BETWEEN_CAPTURES (24 h)",
       {withMinimumFrom(false, false, true)}},
      {"profile that cannot be read refuses",
       {{kAllow, true}, {kMax, std::int64_t{5}}},
       {},
       std::nullopt,
       Error::New(refusal),
       {},
       "error reading managed settings: " + refusal,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene run(0);
    run.plist.file = c.file;
    run.plist.loadErr = c.loadErr;
    run.plist.managed = c.managed;
    run.plist.managedErr = c.managedErr;
    run.store(c.stored);

    EXPECT_EQ(run.diagnose().Message(), c.want);
    EXPECT_EQ(run.logged(), c.logged);
    EXPECT_EQ(run.captured(), c.want.empty());
    EXPECT_THAT(run.plist.loads, ElementsAre(settingsFile));
    EXPECT_EQ(run.plist.managedLoads,
              c.profileRead ? std::vector<std::string>{managedFile} : std::vector<std::string>{});
    // The settings file is written only when missing, with its own defaults whatever the profile.
    EXPECT_EQ(run.plist.saves.size(), c.loadErr.IsNotExist() ? 1u : 0u);
  }
}

// A value that the tool cannot take refuses the capture, from the settings file as from a
// profile: a minimum time between captures below 0 or above a year. A profile cannot mend a
// settings file that holds one, as it cannot mend a settings file that cannot be read.
TEST(DeviceSystemDiagnoseRunner, MinimumTimeOutsideItsRangeRefusesTheCapture) {
  const std::string managedFile = "/Library/Managed Preferences/com.brimol.mdm-kelvarin.plist";
  const std::string settingsFile = "/settings/settings.plist";
  const auto outside = [](const std::string& path, std::int64_t value) {
    return std::string(kMinimum) + " in " + path + " is " + std::to_string(value) +
           "; it must be from 0 to 8760";
  };
  struct Case {
    std::string name;
    std::optional<std::int64_t> file, managed;
    std::string want;  // empty: the capture is made
  } cases[] = {
      {"a year in the settings file", 8760, std::nullopt, ""},
      {"0 in the profile", std::nullopt, 0, ""},
      {"negative in the settings file", -1, std::nullopt, outside(settingsFile, -1)},
      {"a year and an hour in the settings file", 8761, std::nullopt, outside(settingsFile, 8761)},
      {"negative in the profile", std::nullopt, -24,
       "error reading managed settings: " + outside(managedFile, -24)},
      {"absurd in the profile", std::nullopt, std::int64_t{1} << 62,
       "error reading managed settings: " + outside(managedFile, std::int64_t{1} << 62)},
      {"negative in the settings file, a year in the profile", -1, 8760, outside(settingsFile, -1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene run(5);
    if (c.file) run.plist.file[kMinimum] = *c.file;
    if (c.managed) run.plist.managed = PlistValues{{kMinimum, *c.managed}};
    EXPECT_EQ(run.diagnose().Message(), c.want);
    EXPECT_EQ(run.captured(), c.want.empty());
  }
}

// A heal that finds the client stuck makes no capture while the newest entry of the folder is
// younger than the minimum time between captures: decided once the captures are listed, after
// the free-space check and before the rotation, so nothing is removed. A forced heal is an
// administrator's request and captures all the same; a minimum of 0 captures as before.
TEST(DeviceSystemDiagnoseRunner, MinimumTimeBetweenCapturesHoldsBackAStuckHealsCapture) {
  struct Case {
    std::string name;
    std::int64_t minimumHours;
    std::vector<Stored> entries;  // ages before kNow
    CaptureRequest request = CaptureRequest::WhenStuck;
    std::string want;  // empty: the capture is made
    std::set<std::string> unreadable = {};
  } cases[] = {
      {"0: none",
       0,
       {{"old", kNow - 48 * kHour}, {"new", kNow - 60}},
       CaptureRequest::WhenStuck,
       ""},
      {"newest a minute short of the minimum",
       24,
       {{"old", kNow - 48 * kHour}, {"new", kNow - 24 * kHour + 60}},
       CaptureRequest::WhenStuck,
       "the newest capture, new, is 23 h 59 min old, less than MINIMUM_HOURS_BETWEEN_CAPTURES "
       "(24 h)"},
      {"newest a nanosecond short of the minimum, listed last",
       1,
       {{"b", kNow - kHour, 1}, {"a", kNow - 2 * kHour}},
       CaptureRequest::WhenStuck,
       "the newest capture, b, is 0 h 59 min old, less than MINIMUM_HOURS_BETWEEN_CAPTURES (1 h)"},
      {"newest exactly the minimum old",
       24,
       {{"old", kNow - 24 * kHour}},
       CaptureRequest::WhenStuck,
       ""},
      {"forced", 24, {{"new", kNow - 60}}, CaptureRequest::Forced, ""},
      {"empty folder", 24, {}, CaptureRequest::WhenStuck, ""},
      {"a time in the future holds nothing back",
       24,
       {{"future", kNow + kHour}, {"old", kNow - 30 * kHour}},
       CaptureRequest::WhenStuck,
       ""},
      {"an entry gone since the listing holds nothing back",
       24,
       {{"gone", kNow - 60}, {"old", kNow - 30 * kHour}},
       CaptureRequest::WhenStuck,
       "",
       {"gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // At most one capture kept, so that any capture removes one.
    Scene run(1);
    run.plist.file[kMinimum] = c.minimumHours;
    run.store(c.entries);
    const std::vector<std::string> before = run.left();

    EXPECT_EQ(run.diagnose(UnreadableInfo(run.reader, c.unreadable), c.request).Message(), c.want);
    EXPECT_EQ(run.captured(), c.want.empty());
    if (!c.want.empty()) {
      EXPECT_EQ(run.left(), before);
      EXPECT_THAT(run.logged(), IsEmpty());
      EXPECT_THAT(run.runner.calls, ElementsAre(FakeCall{kDiskutil, {"info", "/"}}));
    }
  }

  // The free space comes first.
  Scene run;
  run.plist.file = {{kAllow, true}, {kMax, std::int64_t{1}}, {kMinimum, std::int64_t{24}}};
  run.runner.On(kDiskutil, 0, "Container Free Space: 9 GB\n");
  run.store({{"new", kNow - 60}});
  EXPECT_EQ(run.diagnose().Message(), "device free space is less than 10GB: 9.000000");
}

// diskutil's output is read by ParseFreeSpace (free_space_test.cpp holds its table); these rows
// show that the runner asks diskutil, passes its failures and the parser's on, and holds to the
// floor.
TEST(DeviceSystemDiagnoseRunner, FreeSpaceIsReadFromDiskutilInGigabytes) {
  const auto out = [](const std::string& line) {
    return CommandResult{"   Volume Name: HD\n" + line + "\n   Mounted: Yes\n", "", 0};
  };
  struct Case {
    std::string name;
    CommandResult result;
    Error runErr;
    std::string want;  // empty: the capture is made
  } cases[] = {
      {"room enough", {kDiskInfo, "", 0}, {}, ""},
      {"diskutil cannot run",
       {},
       Error::New("fork/exec /usr/sbin/diskutil: no such file"),
       "fork/exec /usr/sbin/diskutil: no such file"},
      {"diskutil fails",
       {"", "Could not find disk: /\n", 1},
       {},
       "error retrieving disk info[1]: Could not find disk: /\n"},
      {"no free space line", out("   Mounted: Yes"), {}, "unable to find free space information"},
      {"just below the floor",
       out("Container Free Space: 9.99 GB"),
       {},
       "device free space is less than 10GB: 9.990000"},
      {"exactly the floor", out("Container Free Space: 10 GB"), {}, ""},
      {"below the floor in another unit",
       out("Container Free Space: 0.0099 TB"),
       {},
       "device free space is less than 10GB: 9.900000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene run;
    run.plist.file = {{kAllow, true}, {kMax, std::int64_t{5}}};
    run.runner.On(kDiskutil, c.result, c.runErr);
    run.runner.On(kSysdiagnose, 0, "");

    EXPECT_EQ(run.diagnose().Message(), c.want);
    ASSERT_FALSE(run.runner.calls.empty());
    EXPECT_EQ(run.runner.calls[0], (FakeCall{kDiskutil, {"info", "/"}}));
    EXPECT_EQ(run.runner.calls.size(), c.want.empty() ? 2u : 1u);
    EXPECT_EQ(run.captured(), c.want.empty());
  }
}

TEST(DeviceSystemDiagnoseRunner, FullFolderLosesItsOldestEntryBeforeTheCapture) {
  using enum Stored::Kind;
  struct Case {
    std::string name;
    std::int64_t max;
    std::vector<Stored> entries;
    std::string removed;  // empty: nothing is removed
    std::string want;     // empty: the capture is made
    bool fixed = false;   // the folder (mode 0700) immutable: nothing in it can be removed
  } cases[] = {
      {"below the maximum", 5, {{"a", 10}, {"b", 20}, {"c", 30}, {"d", 40}}, "", ""},
      {"at the maximum", 5, {{"a", 30}, {"b", 20}, {"c", 5}, {"d", 40}, {"e", 50}}, "c", ""},
      {"far above the maximum: still one",
       5,
       {{"a", 8}, {"b", 7}, {"c", 6}, {"d", 5}, {"e", 4}, {"f", 1}, {"g", 2}, {"h", 3}},
       "f",
       ""},
      {"to the nanosecond", 2, {{"a", 100, 2}, {"b", 100, 1}}, "b", ""},
      {"hidden files count", 2, {{".hidden", 50}, {"x", 100}}, ".hidden", ""},
      {"empty sub-folders count", 2, {{"dir", 10, 0, EmptyDir}, {"x", 100}}, "dir", ""},
      {"maximum 0, empty folder", 0, {}, "", ""},
      {"negative maximum, empty folder", -3, {}, "", ""},
      {"maximum 0 removes the one entry", 0, {{"a", 10}}, "a", ""},
      {"oldest is a folder with content",
       2,
       {{"full", 10, 0, FullDir}, {"x", 100}},
       "",
       "error removing oldest file: remove DIR/full: directory not empty"},
      // A link is sorted by its own time, and removed itself; one that stays is reported.
      {"oldest is a link to nowhere", 2, {{"link", 10, 0, LinkToNowhere}, {"x", 100}}, "link", ""},
      {"oldest is a link to nowhere that cannot be removed",
       2,
       {{"link", 10, 0, LinkToNowhere}, {"x", 100}},
       "",
       "error removing oldest file: remove DIR/link: operation not permitted",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene run(c.max);
    run.store(c.entries);
    std::vector<std::string> left;
    for (const Stored& e : c.entries) {
      if (e.name != c.removed) left.push_back(e.name);
    }
    std::sort(left.begin(), left.end());
    if (c.fixed) {
      ASSERT_EQ(::chmod(run.diagnoses().c_str(), 0700), 0);
      if (!testing::SetImmutable(run.diagnoses(), true)) continue;  // needs root
    }

    const Error err = run.diagnose();
    if (c.fixed) testing::SetImmutable(run.diagnoses(), false);
    EXPECT_EQ(err.Message(), run.expand(c.want));
    EXPECT_EQ(run.left(), left);
    if (c.removed.empty()) {
      EXPECT_THAT(run.logged(), IsEmpty());
    } else {
      EXPECT_THAT(run.logged(), ElementsAre("Oldest file removed: " + c.removed));
    }
    EXPECT_EQ(run.captured(), c.want.empty());
  }
}

TEST(DeviceSystemDiagnoseRunner, EntriesWithUnreadableInformationAreRemovedLast) {
  struct Case {
    std::string name;
    std::vector<Stored> entries;
    std::set<std::string> unreadable;
    std::string removed;
  } cases[] = {
      {"oldest readable entry goes",
       {{"a", 300}, {"b", 100}, {"c", 200}, {"d", 50}},
       {"b", "d"},
       "c"},
      {"none readable: first by name", {{"y", 100}, {"x", 200}, {"z", 50}}, {"x", "y", "z"}, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene run(static_cast<std::int64_t>(c.entries.size()));
    run.store(c.entries);

    EXPECT_FALSE(run.diagnose(UnreadableInfo(run.reader, c.unreadable)));
    EXPECT_THAT(run.logged(), ElementsAre("Oldest file removed: " + c.removed));
    EXPECT_EQ(run.left().size(), c.entries.size() - 1);
    EXPECT_TRUE(run.captured());
  }
}

// Notes the mode of the diagnoses folder at each run of the diagnosis tool, then runs it.
class ModeAtCapture final : public CommandRunner {
 public:
  ModeAtCapture(const CommandRunner& real, std::string folder)
      : real_(real), folder_(std::move(folder)) {}
  Result<CommandResult> Run(const Context& ctx, const std::string& name,
                            const std::vector<std::string>& args) const override {
    struct stat st {};
    if (name == kSysdiagnose && ::stat(folder_.c_str(), &st) == 0) {
      modes.push_back(st.st_mode & 07777);
    }
    return real_.Run(ctx, name, args);
  }
  mutable std::vector<mode_t> modes;

 private:
  const CommandRunner& real_;
  std::string folder_;
};

// Captures go only into a folder that root alone may enter: a missing one is made with mode
// 0700 (its parents 0755) and counts as empty; one that an earlier version made with 0755 is set
// to 0700 before the capture, its captures kept.
TEST(DeviceSystemDiagnoseRunner, DiagnosesFolderIsRootsAloneAtEachCapture) {
  const mode_t saved = ::umask(022);
  struct Case {
    std::string name;
    std::int64_t max;
    std::function<void(const Scene&)> setUp;
    std::vector<std::string> left;
  } cases[] = {
      {"missing, with its parent; a maximum of 0 finds nothing to remove", 0, [](auto&) {}, {}},
      {"made 0755 by an earlier version",
       5,
       [](const Scene& run) {
         run.tmp.MakeDir("support");
         run.tmp.MakeDir("support/sysdiagnose");
         run.tmp.WriteFile("support/sysdiagnose/old", "capture");
       },
       {"old"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene run(c.max);
    c.setUp(run);
    const std::string folder = run.tmp.Path("support/sysdiagnose");
    const SystemDiagnosisPaths paths{"/settings/", "settings.plist", folder};
    const ModeAtCapture runner(run.runner, folder);

    EXPECT_FALSE(
        DeviceSystemDiagnoseRunner(run.plist, runner, run.reader, run.remover, run.clock, paths)
            .Diagnose(run.ctx, CaptureRequest::WhenStuck));
    EXPECT_THAT(runner.modes, ElementsAre(0700u));
    EXPECT_EQ(run.tmp.Entries("support/sysdiagnose"), c.left);
    struct stat st {};
    ASSERT_EQ(::stat(run.tmp.Path("support").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_THAT(run.logged(), IsEmpty());
    EXPECT_EQ(run.runner.calls.back(), (FakeCall{kSysdiagnose, {"-u", "-f", folder}}));
  }
  ::umask(saved);
}

// A folder that cannot be made root's alone, or what stands in its place, refuses the capture
// before anything is removed: no capture goes where others could read it. The maximum is 1, so
// that a capture found there would be removed first.
TEST(DeviceSystemDiagnoseRunner, DiagnosesFolderThatCannotBeMadeRootsAloneRefusesTheCapture) {
  const auto folderOfCaptures = [](const Scene& run, const std::string& name) {
    run.tmp.MakeDir(name);
    run.tmp.WriteFile(name + "/old", "capture");
  };
  struct Case {
    std::string name;
    std::function<void(const Scene&)> setUp;
    std::string want;
    std::string kept = {};  // a capture, relative, that stays where it was
    bool needsRoot = false;
  } cases[] = {
      {"a file", [](const Scene& run) { run.tmp.WriteFile("sysdiagnose"); },
       "open DIR: not a directory"},
      {"a link to nowhere",
       [](const Scene& run) {
         ASSERT_EQ(::symlink(run.tmp.Path("nowhere/x").c_str(), run.diagnoses().c_str()), 0);
       },
       "refusing DIR: a symbolic link"},
      {"a link to a folder of captures",
       [&](const Scene& run) {
         folderOfCaptures(run, "elsewhere");
         ASSERT_EQ(::symlink(run.tmp.Path("elsewhere").c_str(), run.diagnoses().c_str()), 0);
       },
       "refusing DIR: a symbolic link", "elsewhere/old"},
      {"a folder of another user",
       [&](const Scene& run) {
         folderOfCaptures(run, "sysdiagnose");
         ASSERT_EQ(::chown(run.diagnoses().c_str(), 501, 20), 0);
       },
       "refusing DIR: owned by uid 501, not by root", "sysdiagnose/old", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    Scene run(1);
    c.setUp(run);
    EXPECT_EQ(run.diagnose().Message(), run.expand(c.want));
    EXPECT_FALSE(run.captured());
    EXPECT_THAT(run.logged(), IsEmpty());
    if (!c.kept.empty()) {
      EXPECT_EQ(::access(run.tmp.Path(c.kept).c_str(), F_OK), 0);
    }
  }
}

TEST(DeviceSystemDiagnoseRunner, CaptureRunsSysdiagnoseIntoTheDiagnosesFolder) {
  struct Case {
    std::string name;
    CommandResult result;
    Error runErr;
    std::string want;
  } cases[] = {
      {"capture made", {"done\n", "", 0}, {}, ""},
      {"tool cannot run",
       {},
       Error::New("fork/exec /usr/bin/sysdiagnose: permission denied"),
       "error generating new system diagnosis: fork/exec /usr/bin/sysdiagnose: permission denied"},
      {"tool fails",
       {"", "sysdiagnose: must be run as root\n", 3},
       {},
       "error code while generating new system diagnosis[3]: sysdiagnose: must be run as root\n"},
      {"tool killed", {"", "", -1}, {}, "error code while generating new system diagnosis[-1]: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene run;
    run.plist.file = {{kAllow, true}, {kMax, std::int64_t{1}}};
    run.runner.On(kDiskutil, 0, kDiskInfo);
    run.runner.On(kSysdiagnose, c.result, c.runErr);
    run.store({{"old", 10}});

    EXPECT_EQ(run.diagnose().Message(), c.want);
    EXPECT_THAT(run.runner.calls,
                ElementsAre(FakeCall{kDiskutil, {"info", "/"}},
                            FakeCall{kSysdiagnose, {"-u", "-f", run.diagnoses()}}));
    // The oldest capture stays removed even when the new one fails.
    EXPECT_THAT(run.left(), IsEmpty());
    EXPECT_THAT(run.logged(), ElementsAre("Oldest file removed: old"));
  }
}

}  // namespace
}  // namespace kelvarin
