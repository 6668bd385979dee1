// The uninstall script, run in a simulated Mac with the package's files in place and fakes of
// launchd's tools and pkgutil: it boots the LaunchDaemon out, removes every file the package
// installed and its receipt, and keeps the tool's data unless told.
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "packaged_mac.hpp"

namespace kelvarin::sim {
namespace {

struct UninstallCase {
  std::string name;
  std::vector<std::string> args;
  std::function<void(World&)> change;  // applied to a Mac with the package, its daemon loaded
  Launchd launchd;
  std::string out;  // after "status N" and "left PATH" for each of the package's files left
  std::string err;
  std::vector<std::string> toolFolder;  // what is left in the tool's own folder, by path
};

void PrintTo(const UninstallCase& c, std::ostream* out) { *out << c.name; }

class Uninstall : public SimulatedMacTest<UninstallCase> {};

// The tool's own folder, with a state file, settings, a capture and a kept report.
void putData(World& world) {
  world.Put(File(kStateFile, "{}"));
  world.Put(File(kSettingsFile, text::SettingsAllowingCaptures(5)));
  world.Put(File(std::string(kDiagnosesFolder) + "/" + text::kCaptureName, "capture\n"));
  world.Put(Folder(kCacheFolder, 0700));
  world.Put(File(kCache, "0\n", 0600));
}

// What the tool's own folder holds but for the kept report, by path.
const std::vector<std::string> kData = [] {
  std::vector<std::string> data = {KELVARIN_DATA_DIR, kSettingsFile, kDiagnosesFolder,
                                   std::string(kDiagnosesFolder) + "/" + text::kCaptureName,
                                   kStateFile};
  std::sort(data.begin(), data.end());
  return data;
}();

// The uninstall script, run as root, boots the daemon out, removes the package's files and its
// receipt, and keeps the tool's data unless told.
TEST_P(Uninstall, RemovesThePackage) {
  const UninstallCase& c = GetParam();
  World world = MacWithThePackage("", true);
  world.Put(File(kDaemon, Built(kLabel + ".plist")));
  world.Put(File(kPaths, Built("paths")));
  world.Put(File(kManpath, Built("manpath")));
  putData(world);
  WithLaunchd(world, c.launchd);
  c.change(world);
  std::string script = "'" + std::string(KELVARIN_UNINSTALL) + "' \"$@\"\necho \"status $?\"\n";
  script += "find '" + kPrefix + "' '" + kDaemon + "' '" + kPaths + "' '" + kManpath +
            "' 2>/dev/null | LC_ALL=C sort | sed 's/^/left /'\n";
  script += kShowLaunchd;
  std::vector<std::string> args = {"-c", script, "sh"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome outcome = RunProgram(world, "/bin/sh", args);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
  std::vector<std::string> left;
  for (const File& file : outcome.files) left.push_back(file.path);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, c.toolFolder);
}

// rm refuses `path` (as for a file with a system flag set, which not even root may remove) and
// removes the rest.
void refusingRm(World& world, const std::string& path) {
  world.Put(HostTool("rm"));
  world.Put(File("/usr/bin/rm",
                 "#!/bin/sh\nfor a; do\n\tif [ \"$a\" = '" + path +
                     "' ]; then echo \"rm: $a: Operation not permitted\" >&2; exit 1; fi\ndone\n"
                     "exec /.fakes/gnu/rm \"$@\"\n",
                 0755));
}

// Puts a symbolic link to nowhere at `path`, in place of whatever the world had there or below.
void linkToNowhere(World& world, const std::string& path) {
  std::erase_if(world.files,
                [&](const File& f) { return f.path == path || f.path.rfind(path + "/", 0) == 0; });
  File link(path, "/nowhere");
  link.kind = File::Kind::Symlink;
  world.Put(link);
}

const std::string kUninstalled = "mdm-kelvarin is uninstalled; " + std::string(KELVARIN_DATA_DIR) +
                                 " stays (--remove-data removes it)\n";
const std::vector<std::string> kForget = {"pkgutil --pkg-info com.brimol.mdm-kelvarin.tool",
                                          "pkgutil --forget com.brimol.mdm-kelvarin.tool"};

// Everything the package installed, as `find` lists what is left of it.
std::string everythingLeft() {
  std::vector<std::string> files = PackageFiles();
  files.push_back(KELVARIN_INSTALLED_TOOL);
  std::set<std::string> left = {kDaemon, kPaths, kManpath};
  for (std::string path : files) {
    // The file and the folders it lies in, up to the prefix.
    while (path.size() >= kPrefix.size()) {
      left.insert(path);
      path.resize(path.rfind('/'));
    }
  }
  std::string text;
  for (const auto& path : left) text += "left " + path + "\n";
  return text;
}

const std::vector<std::string> kAllData = [] {
  std::vector<std::string> all = kData;
  all.push_back(kCacheFolder);
  all.push_back(kCache);
  std::sort(all.begin(), all.end());
  return all;
}();

const UninstallCase kUninstallCases[] = {
    {"KeepsTheData",
     {},
     [](World&) {},
     Loaded(kDaemon, 1),
     kUninstalled + "status 0\njob \n" +
         Lines(std::vector<std::string>{kPrint, kBootout} + Waiting(1) +
               std::vector<std::string>{kPrint} + kForget),
     "",
     kData},
    {"RemovesTheDataWhenTold",
     {"--remove-data"},
     [](World&) {},
     Loaded(kDaemon),
     "mdm-kelvarin is uninstalled, its data removed\nstatus 0\njob \n" +
         Lines(std::vector<std::string>{kPrint, kBootout, kPrint} + kForget),
     "",
     {}},
    {"WithoutADaemonLoadedOrAReceipt",
     {},
     [](World&) {},
     [] {
       Launchd launchd;
       launchd.receipt = false;
       return launchd;
     }(),
     kUninstalled + "status 0\njob \n" +
         Lines({kPrint, "pkgutil --pkg-info com.brimol.mdm-kelvarin.tool"}),
     "",
     kData},
    {"SaysWhenTheJobStays",
     {},
     [](World&) {},
     Loaded(kDaemon, 1000),
     "status 1\njob " + kDaemon + "\n" +
         Lines(std::vector<std::string>{kPrint, kBootout} + Waiting(10) +
               std::vector<std::string>{kPrint} + kForget),
     std::string("mdm-kelvarin uninstall: ") + kLabel +
         " did not stop within 10 seconds; launchd lets it go at the next start\n",
     kData},
    {"SaysWhenTheDataStays",
     {"--remove-data"},
     [](World& w) { refusingRm(w, KELVARIN_DATA_DIR); },
     Loaded(kDaemon),
     "status 1\njob \n" + Lines(std::vector<std::string>{kPrint, kBootout, kPrint} + kForget),
     std::string("rm: ") + KELVARIN_DATA_DIR +
         ": Operation not permitted\nmdm-kelvarin uninstall: could not remove " +
         KELVARIN_DATA_DIR + "\n",
     kData},
    // A symbolic link that leads nowhere is no file to `test -e`, but it stays all the same.
    {"SaysWhenALinkToNowhereStays",
     {},
     [](World& w) {
       linkToNowhere(w, kDaemon);
       refusingRm(w, kDaemon);
     },
     Loaded(kDaemon),
     "status 1\nleft " + kDaemon + "\njob \n" +
         Lines(std::vector<std::string>{kPrint, kBootout, kPrint} + kForget),
     "rm: " + kDaemon + ": Operation not permitted\nmdm-kelvarin uninstall: could not remove " +
         kDaemon + "\n",
     kData},
    {"SaysWhenSomethingElseInAFilesPlaceStays",
     {},
     [](World& w) {
       w.Put(Special(File::Kind::Fifo, kManpath));
       refusingRm(w, kManpath);
     },
     Loaded(kDaemon),
     "status 1\nleft " + kManpath + "\njob \n" +
         Lines(std::vector<std::string>{kPrint, kBootout, kPrint} + kForget),
     "rm: " + kManpath + ": Operation not permitted\nmdm-kelvarin uninstall: could not remove " +
         kManpath + "\n",
     kData},
    {"SaysWhenTheKeptReportsFolderStays",
     {},
     [](World& w) { refusingRm(w, kCacheFolder); },
     Loaded(kDaemon),
     "status 1\njob \n" + Lines(std::vector<std::string>{kPrint, kBootout, kPrint} + kForget),
     "rm: " + kCacheFolder +
         ": Operation not permitted\nmdm-kelvarin uninstall: could not remove " + kCacheFolder +
         "\n",
     kAllData},
    {"SaysWhenTheDataIsALinkToNowhereThatStays",
     {"--remove-data"},
     [](World& w) {
       linkToNowhere(w, KELVARIN_DATA_DIR);
       refusingRm(w, KELVARIN_DATA_DIR);
     },
     Loaded(kDaemon),
     "status 1\njob \n" + Lines(std::vector<std::string>{kPrint, kBootout, kPrint} + kForget),
     std::string("rm: ") + KELVARIN_DATA_DIR +
         ": Operation not permitted\nmdm-kelvarin uninstall: could not remove " +
         KELVARIN_DATA_DIR + "\n",
     {KELVARIN_DATA_DIR}},
    {"SaysWhenTheKeptReportsFolderIsALinkToNowhereThatStays",
     {},
     [](World& w) {
       linkToNowhere(w, kCacheFolder);
       refusingRm(w, kCacheFolder);
     },
     Loaded(kDaemon),
     "status 1\njob \n" + Lines(std::vector<std::string>{kPrint, kBootout, kPrint} + kForget),
     "rm: " + kCacheFolder +
         ": Operation not permitted\nmdm-kelvarin uninstall: could not remove " + kCacheFolder +
         "\n",
     [] {
       std::vector<std::string> left = kData;
       left.push_back(kCacheFolder);
       std::sort(left.begin(), left.end());
       return left;
     }()},
    {"SaysWhenTheReceiptStays",
     {},
     [](World&) {},
     Refusing("forget"),
     "status 1\njob \n" + Lines(std::vector<std::string>{kPrint} + kForget),
     "mdm-kelvarin uninstall: could not forget the package receipt com.brimol.mdm-kelvarin.tool\n",
     kData},
    // A query that fails is no answer: a job launchd cannot show is taken for gone, a receipt
    // pkgutil cannot show for absent; neither is told apart from the real absence.
    {"TakesAJobLaunchdCannotShowForGone",
     {},
     [](World&) {},
     Failing({"print"}, kDaemon),
     kUninstalled + "status 0\njob " + kDaemon + "\n" +
         Lines(std::vector<std::string>{kPrint} + kForget),
     "",
     kData},
    {"TakesAReceiptPkgutilCannotShowForAbsent",
     {},
     [](World&) {},
     Failing({"--pkg-info"}, kDaemon),
     kUninstalled + "status 0\njob \n" +
         Lines({kPrint, kBootout, kPrint, "pkgutil --pkg-info com.brimol.mdm-kelvarin.tool"}),
     "",
     kData},
    {"RefusesAnUnknownArgument",
     {"--purge"},
     [](World&) {},
     Loaded(kDaemon),
     "status 2\n" + everythingLeft() + "job " + kDaemon + "\n",
     "usage: " + std::string(KELVARIN_UNINSTALL) + " [--remove-data]\n",
     kAllData},
    {"NeedsRoot",
     {},
     [](World& w) { w.Put(File("/usr/bin/id", "#!/bin/sh\necho 501\n", 0755)); },
     Loaded(kDaemon),
     "status 1\n" + everythingLeft() + "job " + kDaemon + "\n",
     "mdm-kelvarin uninstall: must run as root: sudo " + std::string(KELVARIN_UNINSTALL) + "\n",
     kAllData},
    {"NeedsRootWhenItsUserCannotBeRead",
     {},
     [](World& w) { w.Put(FailingTool("/usr/bin/id")); },
     Loaded(kDaemon),
     "status 1\n" + everythingLeft() + "job " + kDaemon + "\n",
     "id: failed\nmdm-kelvarin uninstall: must run as root: sudo " +
         std::string(KELVARIN_UNINSTALL) + "\n",
     kAllData},
};

INSTANTIATE_TEST_SUITE_P(Uninstalls, Uninstall, ::testing::ValuesIn(kUninstallCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvarin::sim
