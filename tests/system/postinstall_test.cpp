// The installer package's postinstall, run in a simulated Mac with the package's files in place
// and fakes of launchd's tools: it checks the tool's folder, puts the LaunchDaemon, the tool's
// folder for the search path and the manual's folder in place, takes away what earlier versions
// left under /usr/local and loads the LaunchDaemon, unless launchd keeps it disabled.
#include <unistd.h>

#include <functional>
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
// /etc/manpaths.d, each root:wheel 0644 and a copy of the one in the tool's folder, and takes away
// what earlier versions left under /usr/local; on the running system it loads the daemon, judging
// by what launchd says, unless launchd keeps it disabled.
TEST_P(Postinstall, PlacesItsFilesAndLoadsTheDaemonOnTheRunningSystem) {
  const PostinstallCase& c = GetParam();
  const std::string root = c.volume == "/" ? "" : c.volume;
  World world = MacWithThePackage(root, true);
  WithLaunchd(world, c.launchd);
  c.change(world);
  world.Put(File("/postinstall", Built("postinstall"), 0755));
  auto quoted = [](const std::string& text) { return "'" + text + "'"; };
  std::string script = c.prepare + "\n/postinstall /tmp/mdm-kelvarin.pkg " + quoted(c.volume) +
                       " " + quoted(c.volume) + " /\necho \"status $?\"\n";
  const struct {
    std::string name, placed, source;
  } placed[] = {{"daemon", root + kDaemon, root + KELVARIN_INSTALLED_LAUNCH_DAEMON},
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

}  // namespace
}  // namespace kelvarin::sim
