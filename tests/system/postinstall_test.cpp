// The installer package's postinstall, run in a simulated Mac with the package's files in place
// and fakes of launchd's tools and of ioreg: it checks the tool's folder, puts the LaunchDaemon
// (at the Mac's own minute), the tool's folder for the search path and the manual's folder in
// place, takes away what earlier versions left under /usr/local, closes the captures folder to
// all but root and loads the LaunchDaemon, unless launchd keeps it disabled.
#include <unistd.h>

#include <cctype>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "packaged_mac.hpp"

namespace kelvarin::sim {
namespace {

// What earlier versions installed under /usr/local.
const std::vector<std::string> kEarlierFiles = {
    "/usr/local/bin/mdm-kelvarin",
    "/usr/local/share/mdm-kelvarin/com.brimol.mdm-kelvarin.plist",
    "/usr/local/share/mdm-kelvarin/extension-attributes/MDMClientStuck.sh",
    "/usr/local/share/mdm-kelvarin/extension-attributes/MDMSoftwareUpdatesStuck.sh",
    "/usr/local/share/mdm-kelvarin/extension-attributes/MDMIdentityError.sh",
    "/usr/local/share/man/man8/mdm-kelvarin.8"};
const std::string kEarlierManualPage = kEarlierFiles[5];

// A hardware UUID as ioreg shows it, and the minute the postinstall gives it, worked out apart
// from the postinstall's shell code (FNV-1a of the digits' values, mixed, modulo 60).
const std::string kUuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
constexpr int kMinuteOfUuid = 54;
const std::string kOtherUuid = "564D8A1B-2C3D-4E5F-8A9B-0C1D2E3F4A5B";
constexpr int kMinuteOfOtherUuid = 6;

// The LaunchDaemon's text with the integer after its <key>Minute</key> line made `minute`.
std::string withMinute(std::string daemon, int minute) {
  const std::size_t key = daemon.find("<key>Minute</key>");
  const std::size_t integer = daemon.find("<integer>0</integer>", key);
  if (key == std::string::npos || integer == std::string::npos) {
    ADD_FAILURE() << "no Minute in the LaunchDaemon";
    return daemon;
  }
  return daemon.replace(integer, 20, "<integer>" + std::to_string(minute) + "</integer>");
}

// Shell commands that print the Minute of the placed LaunchDaemon's calendar interval.
std::string showMinute() {
  return "sed -n '/<key>Minute<\\/key>/{n;s/[^0-9]//gp;}' '" + kDaemon + "'\n";
}

std::string postinstall(const std::string& volume = "/") {
  return "/postinstall /tmp/mdm-kelvarin.pkg '" + volume + "' '" + volume + "' /\n";
}

void putEarlierVersion(World& world, const std::string& root) {
  for (const auto& path : kEarlierFiles) world.Put(File(root + path, "earlier\n", 0755));
}

File link(std::string path, std::string target) {
  File file(std::move(path), std::move(target));
  file.kind = File::Kind::Symlink;
  return file;
}

struct PostinstallCase {
  std::string name;
  std::string volume;                  // Installer's third argument
  std::function<void(World&)> change;  // applied to a Mac with the package on that volume
  std::string prepare;                 // shell commands before the postinstall
  Launchd launchd;
  // After "status N": the mode and owners of the daemon and of the files that name the tool's and
  // the manual's folders ("no daemon", "no paths", "no manpath" where there is none), "left PATH"
  // for what stays of earlier versions, the job launchd has and launchd's calls.
  std::string out;
  std::string err;
};

void PrintTo(const PostinstallCase& c, std::ostream* out) { *out << c.name; }

class Postinstall : public SimulatedMacTest<PostinstallCase> {};

// The postinstall, given Installer's arguments, leaves the LaunchDaemon in the volume's
// /Library/LaunchDaemons, the tool's folder in its /etc/paths.d and the manual's folder in its
// /etc/manpaths.d, each root:wheel 0644 and a copy of the one in the tool's folder (the
// LaunchDaemon's with the Mac's minute), and takes away
// what earlier versions left under /usr/local; on the running system it loads the daemon, judging
// by what launchd says, unless launchd keeps it disabled.
TEST_P(Postinstall, PlacesItsFilesAndLoadsTheDaemonOnTheRunningSystem) {
  const PostinstallCase& c = GetParam();
  const std::string root = c.volume == "/" ? "" : c.volume;
  World world = MacWithThePackage(root, true);
  WithLaunchd(world, c.launchd);
  WithHardwareUuid(world, kUuid);
  c.change(world);
  world.Put(File("/postinstall", Built("postinstall"), 0755));
  world.Put(File("/expected/daemon", withMinute(Built(kLabel + ".plist"), kMinuteOfUuid)));
  auto quoted = [](const std::string& text) { return "'" + text + "'"; };
  std::string script = c.prepare + "\n/postinstall /tmp/mdm-kelvarin.pkg " + quoted(c.volume) +
                       " " + quoted(c.volume) + " /\necho \"status $?\"\n";
  const struct {
    std::string name, placed, source;
  } placed[] = {{"daemon", root + kDaemon, "/expected/daemon"},
                {"paths", root + kPaths, root + KELVARIN_INSTALLED_PATHS},
                {"manpath", root + kManpath, root + KELVARIN_INSTALLED_MANPATH}};
  for (const auto& file : placed) {
    script += "if [ -e " + quoted(file.placed) + " ]; then echo \"" + file.name +
              " $(stat -c '%a %u:%g' " + quoted(file.placed) + ")\"; cmp " + quoted(file.placed) +
              " " + quoted(file.source) + "; else echo 'no " + file.name + "'; fi\n";
  }
  for (const std::string& path :
       {kEarlierFiles[0], kEarlierFiles[1], kEarlierFiles[2], kEarlierManualPage,
        std::string("/usr/local/share/mdm-kelvarin")}) {
    script += "[ ! -e " + quoted(root + path) + " ] || echo 'left " + path + "'\n";
  }
  script += kShowLaunchd;
  const Outcome outcome = RunProgram(world, "/bin/sh", {"-c", script});
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
}

const std::string kPlaced = "daemon 644 0:0\npaths 644 0:0\nmanpath 644 0:0\n";
const std::string kNewJob = "job " + kDaemon + "\n";
const std::string kNotRootsAlone =
    "mdm-kelvarin postinstall: " + kPrefix +
    " is not root's alone (it, each folder above it and everything in it must belong to root and "
    "be writable by root only); the LaunchDaemon is not installed\n";
const std::string kRefused = "status 1\nno daemon\nno paths\nno manpath\njob \n";
const std::string kStaysDisabled = "mdm-kelvarin postinstall: " + kLabel +
                                   " is disabled in launchd and stays so; " + kDaemon +
                                   " is in place (launchctl enable system/" + kLabel +
                                   ", then launchctl bootstrap system " + kDaemon + ", loads it)\n";
// The calls of a first installation: launchd has no job of that label, and the new one loads.
const std::vector<std::string> kLoads = {kPrintDisabled, kPrint, kBootstrap, kPrint};

const PostinstallCase kPostinstallCases[] = {
    {"LoadsOnTheRunningSystem",
     "/",
     [](World&) {},
     "",
     {},
     "status 0\n" + kPlaced + kNewJob + Lines(kLoads),
     ""},
    {"ReplacesAnOlderDaemon", "/", [](World& w) { w.Put(File(kDaemon, "older", 0600)); }, "",
     Loaded("older"),
     "status 0\n" + kPlaced + kNewJob +
         Lines({kPrintDisabled, kPrint, kBootout, kPrint, kBootstrap, kPrint}),
     ""},
    {"WaitsUntilLaunchdHasLetTheOlderJobGo", "/", [](World&) {}, "", Loaded("older", 2),
     "status 0\n" + kPlaced + kNewJob +
         Lines(std::vector<std::string>{kPrintDisabled, kPrint, kBootout} + Waiting(2) +
               std::vector<std::string>{kPrint, kBootstrap, kPrint}),
     ""},
    {"LeavesTheOlderJobAfterTenSeconds", "/", [](World&) {}, "", Loaded("older", 1000),
     "status 0\n" + kPlaced + "job older\n" +
         Lines(std::vector<std::string>{kPrintDisabled, kPrint, kBootout} + Waiting(10) +
               std::vector<std::string>{kPrint}),
     "mdm-kelvarin postinstall: the loaded " + kLabel +
         " did not stop within 10 seconds; launchd loads the new one at the next start\n"},
    // A failed bootstrap is not retried with `launchctl load -w`, which would switch a job that
    // the administrator disabled on again.
    {"ABootstrapFailureDoesNotFailTheInstallation", "/", [](World&) {}, "", Refusing("bootstrap"),
     "status 0\n" + kPlaced + "job \n" + Lines(kLoads),
     "mdm-kelvarin postinstall: could not load " + kDaemon +
         " (Bootstrap failed: 5: Input/output error); launchd loads it at the next start\n"},
    // launchd keeps a job the administrator disabled (`launchctl disable system/LABEL`) disabled
    // across bootstraps; an upgrade neither loads it nor stops one still loaded.
    {"LeavesADisabledJobDisabled", "/", [](World&) {}, "",
     Listing({"\"com.apple.ftp-proxy\" => disabled", "\"" + kLabel + "\" => disabled"}),
     "status 0\n" + kPlaced + "job \n" + Lines({kPrintDisabled}), kStaysDisabled},
    {"LeavesADisabledJobDisabledBeforeMacOS13", "/", [](World&) {}, "",
     [] {
       Launchd launchd = Loaded("older");
       launchd.disabled = {"\"com.apple.ftp-proxy\" => true", "\"" + kLabel + "\" => true"};
       return launchd;
     }(),
     "status 0\n" + kPlaced + "job older\n" + Lines({kPrintDisabled}), kStaysDisabled},
    // Only the label itself counts, quoted whole: not a job whose label begins or ends with it.
    {"LoadsAJobThatIsEnabled", "/", [](World&) {}, "",
     Listing({"\"" + kLabel + ".helper\" => disabled", "\"x." + kLabel + "\" => true",
              "\"" + kLabel + "\" => enabled", "\"" + kLabel + "-old\" => disabled"}),
     "status 0\n" + kPlaced + kNewJob + Lines(kLoads), ""},
    {"LoadsAJobThatIsEnabledBeforeMacOS13", "/", [](World&) {}, "",
     Listing({"\"" + kLabel + "\" => false"}), "status 0\n" + kPlaced + kNewJob + Lines(kLoads),
     ""},
    // launchctl failing: a failed query is no answer. A job whose disabled state cannot be read
    // is loaded as any other; one that `launchctl print` cannot show counts as not loaded, before
    // the bootstrap and after it.
    {"LoadsAJobLaunchdCannotSayIsDisabled", "/", [](World&) {}, "", Failing({"print-disabled"}),
     "status 0\n" + kPlaced + kNewJob + Lines(kLoads), ""},
    {"SaysItCouldNotLoadWhenLaunchdCannotShowTheJob", "/", [](World&) {}, "", Failing({"print"}),
     "status 0\n" + kPlaced + kNewJob + Lines(kLoads),
     "mdm-kelvarin postinstall: could not load " + kDaemon +
         "; launchd loads it at the next start\n"},
    {"SaysItCouldNotInstallWhenChownFails",
     "/",
     [](World& w) { w.Put(FailingTool("/usr/bin/chown")); },
     "",
     {},
     kRefused,
     "chown: failed\nmdm-kelvarin postinstall: could not install " + kDaemon + "\n"},
    {"AnotherVolumeIsNotLoaded",
     "/Volumes/Other",
     [](World& w) { putEarlierVersion(w, "/Volumes/Other"); },
     "",
     {},
     "status 0\n" + kPlaced + "job \n",
     ""},
    {"TakesAwayWhatEarlierVersionsLeft",
     "/",
     [](World& w) {
       putEarlierVersion(w, "");
       // A link that an administrator made, and a script of their own, stay.
       w.Put(link(kEarlierFiles[0], KELVARIN_INSTALLED_TOOL));
       w.Put(File("/usr/local/share/mdm-kelvarin/extension-attributes/Custom.sh", "mine\n"));
     },
     "",
     {},
     "status 0\n" + kPlaced +
         "left /usr/local/bin/mdm-kelvarin\n"
         "left /usr/local/share/mdm-kelvarin\n" +
         kNewJob + Lines(kLoads),
     ""},
    {"KeepsTheToolsFilesWhereAnEarlierFolderLinksToThem",
     "/",
     [](World& w) {
       // A user who owns /usr/local/share points the earlier folders at the tool's own.
       w.Put(link("/usr/local/share/mdm-kelvarin", kPrefix));
       const std::string page = KELVARIN_MANUAL_PAGE;
       w.Put(link("/usr/local/share/man/man8", page.substr(0, page.rfind('/'))));
     },
     "",
     {},
     "status 0\n" + kPlaced + "left " + kEarlierFiles[1] + "\nleft " + kEarlierFiles[2] +
         "\nleft " + kEarlierManualPage + "\nleft /usr/local/share/mdm-kelvarin\n" + kNewJob +
         Lines(kLoads),
     ""},
    {"RefusesAFolderAboveOthersMayWrite",
     "/",
     [](World& w) { w.Put(Folder("/Library", 0777)); },
     "",
     {},
     kRefused,
     kNotRootsAlone},
    // Others' write bit alone, and a sticky bit, which keeps no one from putting a file there.
    {"RefusesAStickyFolderAboveOnlyOthersMayWrite",
     "/",
     [](World& w) { w.Put(Folder("/Library", 01757)); },
     "",
     {},
     kRefused,
     kNotRootsAlone},
    {"RefusesAToolFolderOwnedByAUser",
     "/",
     [](World&) {},
     "chown 501 " + kPrefix,
     {},
     kRefused,
     kNotRootsAlone},
    {"RefusesAScriptItsGroupMayWrite",
     "/",
     [](World& w) { w.Put(File(kExtensionAttributes + "MDMClientStuck.sh", "#!/bin/sh\n", 0775)); },
     "",
     {},
     kRefused,
     kNotRootsAlone},
    {"RefusesALinkInTheToolFolder",
     "/",
     [](World& w) { w.Put(link(kPrefix + "/bin/helper", "/tmp/helper")); },
     "",
     {},
     kRefused,
     kNotRootsAlone},
};

INSTANTIATE_TEST_SUITE_P(Volumes, Postinstall, ::testing::ValuesIn(kPostinstallCases),
                         [](const auto& info) { return info.param.name; });

// Login shells take their PATH from path_helper, which adds each line of the files in
// /etc/paths.d after the folders of /etc/paths; man looks in DIR/share/man for each DIR/bin on
// PATH, and reads /etc/manpaths.d only into a MANPATH already set. The man of this machine
// (man-db) finds pages from PATH the same way, so it shows the page found through what the
// postinstall puts in /etc/paths.d alone, and not found without it.
class ManualPage : public OnSimulatedMac {};

TEST_F(ManualPage, IsFoundThroughTheSearchPathThePostinstallSets) {
  if (::access("/usr/bin/man", X_OK) != 0) GTEST_SKIP() << "no man(1) on this machine";
  World world = MacWithThePackage("", true);
  WithLaunchd(world, {});
  WithHardwareUuid(world, kUuid);
  world.Put(File("/postinstall", Built("postinstall"), 0755));
  const Outcome outcome =
      RunProgram(world, "/bin/sh",
                 {"-c",
                  "/postinstall /tmp/mdm-kelvarin.pkg / / / || echo failed\n"
                  "PATH=/usr/bin:/bin:$(cat " +
                      kPaths +
                      ")\n"
                      "command -v mdm-kelvarin\n"
                      "man -w mdm-kelvarin; echo \"status $?\"\n"
                      "PATH=/usr/bin:/bin man -w mdm-kelvarin; echo \"status $?\"\n"});
  EXPECT_EQ(outcome.out,
            Lines({KELVARIN_INSTALLED_TOOL, KELVARIN_MANUAL_PAGE, "status 0", "status 16"}));
  EXPECT_EQ(outcome.err, "No manual entry for mdm-kelvarin\n");
}

// The hourly heal runs at a minute of the Mac's own, derived from its hardware UUID as ioreg shows
// it: the same at every installation, another for another UUID, whatever the case of its digits;
// the copy in the tool's folder stays as the package installed it.
class ScheduleMinute : public OnSimulatedMac {};

TEST_F(ScheduleMinute, IsTheMacsOwnAtEveryInstallation) {
  World world = MacWithThePackage("", true);
  WithLaunchd(world, {});
  WithHardwareUuid(world, kUuid);
  world.Put(File("/postinstall", Built("postinstall"), 0755));
  world.Put(File("/expected/installed", Built(kLabel + ".plist")));
  std::string lowerCase = kUuid;
  for (char& c : lowerCase) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const Outcome outcome = RunProgram(
      world, "/bin/sh",
      {"-c", postinstall() + showMinute() + postinstall() + showMinute() + "echo " + kOtherUuid +
                 " >/.fakes/uuid\n" + postinstall() + showMinute() + "echo " + lowerCase +
                 " >/.fakes/uuid\n" + postinstall() + showMinute() + "cmp /expected/installed '" +
                 KELVARIN_INSTALLED_LAUNCH_DAEMON + "'\n"});
  EXPECT_EQ(outcome.out,
            Lines({std::to_string(kMinuteOfUuid), std::to_string(kMinuteOfUuid),
                   std::to_string(kMinuteOfOtherUuid), std::to_string(kMinuteOfUuid)}));
  EXPECT_EQ(outcome.err, "");
}

// Where ioreg shows no hardware UUID the heal runs at a minute drawn at random, and one line says
// so; the installation goes on. Four installations, each drawing anew, do not all draw the same.
TEST_F(ScheduleMinute, IsDrawnAtRandomWhereTheHardwareUuidCannotBeRead) {
  const struct {
    std::string name;
    std::function<void(World&)> ioreg;
  } cases[] = {
      {"no ioreg", [](World&) {}},
      {"ioreg fails", [](World& w) { w.Put(FailingTool("/usr/sbin/ioreg")); }},
      {"ioreg shows no platform expert device",
       [](World& w) { w.Put(File("/usr/sbin/ioreg", "#!/bin/sh\n", 0755)); }},
      // As pages that quote ioreg's output hide it.
      {"the UUID hidden", [](World& w) { WithHardwareUuid(w, "..."); }},
      {"a UUID a digit short",
       [](World& w) { WithHardwareUuid(w, kUuid.substr(0, kUuid.size() - 1)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world = MacWithThePackage("", true);
    WithLaunchd(world, {});
    c.ioreg(world);
    world.Put(File("/postinstall", Built("postinstall"), 0755));
    std::string script;
    for (int i = 0; i < 4; ++i) script += postinstall() + "echo \"status $?\"\n" + showMinute();
    const Outcome outcome = RunProgram(world, "/bin/sh", {"-c", script});

    std::istringstream out(outcome.out);
    std::string status, line, said;
    std::set<int> minutes;
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(std::getline(out, status) && std::getline(out, line)) << outcome.out;
      EXPECT_EQ(status, "status 0");
      const int minute = std::stoi(line);
      EXPECT_TRUE(minute >= 0 && minute < 60) << minute;
      minutes.insert(minute);
      said +=
          "mdm-kelvarin postinstall: the Mac's hardware UUID (IOPlatformUUID, from ioreg) "
          "could not be read; the hourly heal runs at minute " +
          line + " of each hour, drawn at random\n";
    }
    EXPECT_GT(minutes.size(), 1u);
    EXPECT_EQ(outcome.err, said);
  }
}

class CapturesFolder : public OnSimulatedMac {};

// Earlier versions made the captures folder 0755; the postinstall closes it to all but root, a
// real folder owned by root reached through no symbolic link and in folders only root may write,
// on the volume it installs onto. A link, a user's folder, a folder reached through a link or in
// a folder others may write stay as they are.
TEST_F(CapturesFolder, IsClosedToAllButRootAtTheUpgrade) {
  const std::string data = KELVARIN_DATA_DIR;
  const std::string captures = data + "/sysdiagnose";
  const auto folder = [](std::string path, mode_t mode, uid_t owner = 0) {
    File f = Folder(std::move(path), mode);
    f.owner = owner;
    return f;
  };
  struct Case {
    std::string name;
    std::string volume;
    std::vector<File> files;
    std::string out;     // `stat` of the captures folder after the postinstall
    std::string also{};  // and of this
  } cases[] = {
      {"open to all",
       "/",
       {folder(captures, 0755), File(captures + "/capture.tar.gz", "c")},
       "700 0 directory\n"},
      {"already closed", "/", {folder(captures, 0700)}, "700 0 directory\n"},
      {"onto another volume",
       "/Volumes/Other",
       {folder("/Volumes/Other" + captures, 0755)},
       "700 0 directory\n"},
      {"a user's", "/", {folder(captures, 0755, 501)}, "755 501 directory\n"},
      {"a link",
       "/",
       {folder("/elsewhere", 0755), link(captures, "/elsewhere")},
       "777 0 symbolic link\n755 0 directory\n",
       "/elsewhere"},
      {"reached through a link",
       "/",
       {folder("/elsewhere/sysdiagnose", 0755), link(data, "/elsewhere")},
       "755 0 directory\n755 0 directory\n",
       "/elsewhere/sysdiagnose"},
      {"in a folder others may write",
       "/",
       {folder(data, 0777), folder(captures, 0755)},
       "755 0 directory\n"},
      {"none", "/", {}, "none\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = c.volume == "/" ? "" : c.volume;
    World world = MacWithThePackage(root, true);
    WithLaunchd(world, {});
    WithHardwareUuid(world, kUuid);
    for (const File& file : c.files) world.Put(file);
    world.Put(File("/postinstall", Built("postinstall"), 0755));
    std::string script = postinstall(c.volume) + "stat -c '%a %u %F' '" + root + captures +
                         "' 2>/dev/null || echo none\n";
    if (!c.also.empty()) script += "stat -c '%a %u %F' " + c.also + "\n";
    const Outcome outcome = RunProgram(world, "/bin/sh", {"-c", script + "exit 0\n"});
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, "");
  }
}

}  // namespace
}  // namespace kelvarin::sim
