// What the package ships, run in a simulated Mac with the package's files where it installs them:
// the extension attributes and the diagnosis they share, the postinstall that checks the tool's
// folder, puts the LaunchDaemon in place and loads it, and the uninstall script.
#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

using text::LogEntry;
using text::SyslogEntry;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string lines(const std::vector<std::string>& each) {
  std::string text;
  for (const auto& line : each) text += line + "\n";
  return text;
}

const std::vector<std::string> kFacts = {"MDMIdentityError", "MDMClientStuck",
                                         "MDMSoftwareUpdatesStuck"};
constexpr const char* kLabel = "com.brimol.mdm-kelvarin";
const std::string kDaemon = "/Library/LaunchDaemons/com.brimol.mdm-kelvarin.plist";
const std::string kPrefix = KELVARIN_PREFIX;
const std::string kExtensionAttributes = kPrefix + "/extension-attributes/";
const std::string kCache = KELVARIN_INVENTORY_CACHE;
const std::string kCacheFolder = kCache.substr(0, kCache.rfind('/'));
// Where the tool stands when a test needs the file at the package's path to be an ordinary one.
constexpr const char* kToolAside = "/opt/kelvarin-sim/mdm-kelvarin";

// The package's files under `root` (a volume; "" for the running system), as the build made
// them. The tool itself stands at the package's path on the running system; elsewhere, and when
// `toolAside`, an ordinary file takes its place and the tool stands aside.
World MacWithThePackage(const std::string& root = "", bool toolAside = false) {
  World world = HealthyMac();
  const std::string built = KELVARIN_PACKAGING_DIR;
  auto put = [&](const std::string& installed, const std::string& bytes, mode_t mode) {
    world.Put(File(root + installed, bytes, mode));
  };
  put(KELVARIN_INVENTORY_REPORT, readFile(built + "/inventory-report"), 0755);
  for (const auto& fact : kFacts) {
    put(kExtensionAttributes + fact + ".sh",
        readFile(built + "/extension-attributes/" + fact + ".sh"), 0755);
  }
  put(KELVARIN_INSTALLED_LAUNCH_DAEMON, readFile(built + "/com.brimol.mdm-kelvarin.plist"), 0644);
  put(KELVARIN_UNINSTALL, readFile(built + "/uninstall.sh"), 0755);
  put(KELVARIN_MANUAL_PAGE, ".Dd\n", 0644);
  if (root.empty() && !toolAside) {
    world.toolPath = KELVARIN_INSTALLED_TOOL;
  } else {
    world.toolPath = kToolAside;
    put(KELVARIN_INSTALLED_TOOL, "the tool\n", 0755);
  }
  return world;
}

// ---- The extension attributes and the diagnosis they share ----

// A program that runs the three extension attributes in a row, `times` times, making the kept
// report older than its lifetime between the rounds.
std::vector<std::string> inventories(int times) {
  std::string script;
  for (int i = 0; i < times; ++i) {
    if (i > 0) {
      script += "sed -i \"1s/.*/$(($(date +%s) - " +
                std::to_string(KELVARIN_INVENTORY_LIFETIME + 1) + "))/\" '" + kCache + "'\n";
    }
    for (const auto& fact : kFacts) script += "'" + kExtensionAttributes + fact + ".sh'\n";
  }
  return {"-c", script};
}

long diagnoses(const Outcome& outcome) {
  return std::count(outcome.calls.begin(), outcome.calls.end(), EnrollmentCheck());
}

// The kept report after the run: the time it says it was made, and the report; nothing when
// there is none. Expects the file and its folder to be root's alone.
std::optional<std::pair<std::time_t, std::string>> keptReport(const Outcome& outcome) {
  std::optional<std::pair<std::time_t, std::string>> kept;
  for (const File& file : outcome.files) {
    if (file.path == kCacheFolder) {
      EXPECT_EQ(file.kind, File::Kind::Folder);
      EXPECT_EQ(file.mode, 0700u) << std::oct << file.mode;
    } else if (file.path == kCache) {
      EXPECT_EQ(file.kind, File::Kind::Regular);
      EXPECT_EQ(file.mode, 0600u) << std::oct << file.mode;
      const std::size_t newline = file.bytes.find('\n');
      kept.emplace(std::stol(file.bytes.substr(0, newline)), file.bytes.substr(newline + 1));
    }
  }
  return kept;
}

// The report was kept whole when the run diagnosed.
void expectKeptFromTheRun(const Outcome& outcome, const std::string& expected) {
  const auto kept = keptReport(outcome);
  if (!kept) {
    ADD_FAILURE() << "no kept report";
    return;
  }
  EXPECT_GE(kept->first, outcome.started - 1);
  EXPECT_LE(kept->first, outcome.ended);
  EXPECT_EQ(kept->second, expected);
}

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
  const Outcome outcome = RunProgram(world, "/bin/sh", inventories(1));
  std::vector<std::string> results;
  for (const auto& answer : c.answers) results.push_back("<result>" + answer + "</result>");
  EXPECT_EQ(outcome.out, lines(results));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(diagnoses(outcome), c.diagnoses);
  if (c.answers[0] == "error") {
    EXPECT_FALSE(keptReport(outcome)) << "a failed diagnosis was kept";
  } else {
    EXPECT_EQ(outcome.calls, Diagnosis());
    expectKeptFromTheRun(outcome, DiagnoseReport(true, c.answers[0] == "true",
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

class Inventory : public OnSimulatedMac {};

TEST_F(Inventory, DiagnosesOnceAgainWhenTheKeptReportHasExpired) {
  const Outcome outcome = RunProgram(MacWithThePackage(), "/bin/sh", inventories(2));
  EXPECT_EQ(outcome.out, lines(std::vector<std::string>(6, "<result>false</result>")));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(diagnoses(outcome), 2);
  expectKeptFromTheRun(outcome, DiagnoseReport(true, false, false, false));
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
  EXPECT_EQ(diagnoses(outcome), c.used ? 0 : 1);
  if (c.replaced) {
    expectKeptFromTheRun(outcome, DiagnoseReport(true, false, false, false));
  } else {
    const auto planted = std::find_if(world.files.begin(), world.files.end(),
                                      [](const File& f) { return f.path == kCache; });
    const auto now = std::find_if(outcome.files.begin(), outcome.files.end(),
                                  [](const File& f) { return f.path == kCache; });
    ASSERT_NE(planted, world.files.end()) << "the case planted no kept report";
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
    {"Empty", keptText(""), "", false, true},
    {"ReadableByOthers", keptAged(60, kKeptStuck, 0644), "", false, true},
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
};

INSTANTIATE_TEST_SUITE_P(KeptReports, InventoryCache, ::testing::ValuesIn(kCacheCases),
                         [](const auto& info) { return info.param.name; });

// ---- launchd, as the postinstall and the uninstall script meet it ----

// Fakes that keep their state in /.fakes between calls, each call written to /.fakes/calls.
// launchctl for the one job: /.fakes/job holds the file it was loaded from while launchd has it;
// a bootout returns at once, but launchd lets the job go only after as many `print` calls as
// /.fakes/leaving says; bootstrap fails with status 5 while the job is there, and load prints its
// failure and ends with status 0, as the real ones do; the commands named in /.fakes/refuse fail
// that way even without a job. pkgutil knows the receipt named in /.fakes/receipt, and fails to
// forget it when /.fakes/refuse names "forget". sleep returns at once.
constexpr const char* kFakeLaunchctl = R"sh(#!/bin/sh
f=/.fakes
echo "launchctl $*" >>$f/calls
case $1 in
print)
	if [ -e $f/job ] && [ -e $f/booted-out ]; then
		leaving=$(cat $f/leaving 2>/dev/null)
		if [ "${leaving:-0}" -gt 0 ]; then echo $((leaving - 1)) >$f/leaving; else rm $f/job $f/booted-out; fi
	fi
	if [ -e $f/job ]; then printf '%s = {\n\tpath = %s\n}\n' "$2" "$(cat $f/job)"; exit 0; fi
	echo "Could not find service \"${2#system/}\" in domain for system" >&2
	exit 113 ;;
bootout)
	[ -e $f/job ] || { echo "Boot-out failed: 3: No such process" >&2; exit 3; }
	touch $f/booted-out ;;
bootstrap | load)
	if [ -e $f/job ] || grep -qw "$1" $f/refuse 2>/dev/null; then
		[ "$1" = load ] || { echo "Bootstrap failed: 5: Input/output error" >&2; exit 5; }
		echo "Load failed: 5: Input/output error" >&2
		exit 0
	fi
	echo "$3" >$f/job ;;
esac
)sh";

constexpr const char* kFakePkgutil = R"sh(#!/bin/sh
f=/.fakes
echo "pkgutil $*" >>$f/calls
[ "$(cat $f/receipt 2>/dev/null)" = "$2" ] || { echo "No receipt for '$2' found at '/'." >&2; exit 1; }
case $1 in
--pkg-info) echo "package-id: $2" ;;
--forget)
	grep -qw forget $f/refuse 2>/dev/null && exit 1
	rm $f/receipt; echo "Forgot package '$2' on '/'." ;;
esac
)sh";

constexpr const char* kFakeSleep = "#!/bin/sh\necho \"sleep $*\" >>/.fakes/calls\n";

struct Launchd {
  std::string job;      // the file the loaded job came from; empty: none
  int leaving = 0;      // `print` calls that still show the job after a bootout
  std::string refuse;   // commands that fail as if the job were there
  bool receipt = true;  // the package's receipt is there
};

// launchd with the job loaded from `job`, which stays for `leaving` checks after a bootout.
Launchd loaded(std::string job, int leaving = 0) {
  Launchd launchd;
  launchd.job = std::move(job);
  launchd.leaving = leaving;
  return launchd;
}

// launchd without the job, where `commands` fail as if it were there.
Launchd refusing(std::string commands) {
  Launchd launchd;
  launchd.refuse = std::move(commands);
  return launchd;
}

void withLaunchd(World& world, const Launchd& launchd) {
  world.missingTools.push_back(kLaunchctl);
  world.Put(File(kLaunchctl, kFakeLaunchctl, 0755));
  world.Put(File("/usr/sbin/pkgutil", kFakePkgutil, 0755));
  world.Put(File("/usr/bin/sleep", kFakeSleep, 0755));
  world.Put(File("/.fakes/calls", ""));
  if (!launchd.job.empty()) world.Put(File("/.fakes/job", launchd.job + "\n"));
  world.Put(File("/.fakes/leaving", std::to_string(launchd.leaving) + "\n"));
  world.Put(File("/.fakes/refuse", launchd.refuse + "\n"));
  if (launchd.receipt) world.Put(File("/.fakes/receipt", "com.brimol.mdm-kelvarin.tool\n"));
}

// What a script left of launchd's state: "job FILE" and the calls.
constexpr const char* kShowLaunchd =
    "echo \"job $(cat /.fakes/job 2>/dev/null)\"\ncat /.fakes/calls\n";

const std::string kPrint = std::string("launchctl print system/") + kLabel;
const std::string kBootout = std::string("launchctl bootout system/") + kLabel;
const std::string kBootstrap = "launchctl bootstrap system " + kDaemon;
const std::string kLoad = "launchctl load -w " + kDaemon;

// The calls of waiting for a job that is still there after `seconds` checks a second apart.
std::vector<std::string> waiting(int seconds) {
  std::vector<std::string> calls;
  for (int i = 0; i < seconds; ++i) {
    calls.push_back(kPrint);
    calls.push_back("sleep 1");
  }
  return calls;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- The postinstall ----

// What earlier versions installed under /usr/local.
const std::vector<std::string> kEarlierFiles = {
    "/usr/local/bin/mdm-kelvarin", "/usr/local/share/mdm-kelvarin/com.brimol.mdm-kelvarin.plist",
    "/usr/local/share/mdm-kelvarin/extension-attributes/MDMClientStuck.sh",
    "/usr/local/share/mdm-kelvarin/extension-attributes/MDMSoftwareUpdatesStuck.sh",
    "/usr/local/share/mdm-kelvarin/extension-attributes/MDMIdentityError.sh"};

void putEarlierVersion(World& world, const std::string& root) {
  for (const auto& path : kEarlierFiles) world.Put(File(root + path, "earlier\n", 0755));
}

struct PostinstallCase {
  std::string name;
  std::string volume;                  // Installer's third argument
  std::function<void(World&)> change;  // applied to a Mac with the package on that volume
  std::string prepare;                 // shell commands before the postinstall
  Launchd launchd;
  std::string out;  // after "status N", the daemon's mode and owners (or "no daemon")
  std::string err;
};

void PrintTo(const PostinstallCase& c, std::ostream* out) { *out << c.name; }

class Postinstall : public SimulatedMacTest<PostinstallCase> {};

// The postinstall, given Installer's arguments, leaves the LaunchDaemon in the volume's
// /Library/LaunchDaemons, root:wheel 0644, a copy of the one in the tool's folder, and takes away
// what earlier versions left under /usr/local; on the running system it loads the daemon, judging
// by what launchd says.
TEST_P(Postinstall, PlacesTheDaemonAndLoadsItOnTheRunningSystem) {
  const PostinstallCase& c = GetParam();
  const std::string root = c.volume == "/" ? "" : c.volume;
  World world = MacWithThePackage(root, true);
  withLaunchd(world, c.launchd);
  c.change(world);
  world.Put(File("/postinstall", readFile(KELVARIN_PACKAGING_DIR "/postinstall"), 0755));
  std::string script = c.prepare +
                       "\n/postinstall /tmp/mdm-kelvarin.pkg \"$1\" \"$1\" /\n"
                       "echo \"status $?\"\n"
                       "if [ -e \"$2\" ]; then\n"
                       "  echo \"daemon $(stat -c '%a %u:%g' \"$2\")\"; cmp \"$2\" \"$3\"\n"
                       "else\n"
                       "  echo 'no daemon'\n"
                       "fi\n";
  for (const std::string& path : {kEarlierFiles[0], kEarlierFiles[1], kEarlierFiles[2],
                                  std::string("/usr/local/share/mdm-kelvarin")}) {
    script += "[ ! -e \"$1" + path + "\" ] || echo 'left " + path + "'\n";
  }
  script += kShowLaunchd;
  const Outcome outcome = RunProgram(
      world, "/bin/sh",
      {"-c", script, "sh", c.volume, root + kDaemon, root + KELVARIN_INSTALLED_LAUNCH_DAEMON});
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
}

const std::string kPlaced = "daemon 644 0:0\n";
const std::string kNewJob = "job " + kDaemon + "\n";
const std::string kNotRootsAlone =
    "mdm-kelvarin postinstall: " + kPrefix +
    " is not root's alone (it, each folder above it and everything in it must belong to root and "
    "be writable by root only); the LaunchDaemon is not installed\n";
const std::string kRefused = "status 1\nno daemon\njob \n";

const PostinstallCase kPostinstallCases[] = {
    {"LoadsOnTheRunningSystem",
     "/",
     [](World&) {},
     "",
     {},
     "status 0\n" + kPlaced + kNewJob + lines({kPrint, kBootstrap, kPrint}),
     ""},
    {"ReplacesAnOlderDaemon", "/", [](World& w) { w.Put(File(kDaemon, "older", 0600)); }, "",
     loaded("older"),
     "status 0\n" + kPlaced + kNewJob + lines({kPrint, kBootout, kPrint, kBootstrap, kPrint}), ""},
    {"WaitsUntilLaunchdHasLetTheOlderJobGo", "/", [](World&) {}, "", loaded("older", 2),
     "status 0\n" + kPlaced + kNewJob +
         lines(std::vector<std::string>{kPrint, kBootout} + waiting(2) +
               std::vector<std::string>{kPrint, kBootstrap, kPrint}),
     ""},
    {"LeavesTheOlderJobAfterTenSeconds", "/", [](World&) {}, "", loaded("older", 1000),
     "status 0\n" + kPlaced + "job older\n" +
         lines(std::vector<std::string>{kPrint, kBootout} + waiting(10) +
               std::vector<std::string>{kPrint}),
     std::string("mdm-kelvarin postinstall: the loaded ") + kLabel +
         " did not stop within 10 seconds; launchd loads the new one at the next start\n"},
    {"FallsBackToLoad", "/", [](World&) {}, "", refusing("bootstrap"),
     "status 0\n" + kPlaced + kNewJob + lines({kPrint, kBootstrap, kLoad, kPrint}), ""},
    {"ALoadFailureDoesNotFailTheInstallation", "/", [](World&) {}, "", refusing("bootstrap load"),
     "status 0\n" + kPlaced + "job \n" + lines({kPrint, kBootstrap, kLoad, kPrint}),
     "mdm-kelvarin postinstall: could not load " + kDaemon +
         " (Bootstrap failed: 5: Input/output error); launchd loads it at the next start\n"},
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
       File link(kEarlierFiles[0], KELVARIN_INSTALLED_TOOL);
       link.kind = File::Kind::Symlink;
       w.Put(link);
       w.Put(File("/usr/local/share/mdm-kelvarin/extension-attributes/Custom.sh", "mine\n"));
     },
     "",
     {},
     "status 0\n" + kPlaced +
         "left /usr/local/bin/mdm-kelvarin\n"
         "left /usr/local/share/mdm-kelvarin\n" +
         kNewJob + lines({kPrint, kBootstrap, kPrint}),
     ""},
    {"KeepsTheToolsFilesWhereAnEarlierFolderLinksToThem",
     "/",
     [](World& w) {
       // A user who owns /usr/local/share points the earlier folder at the tool's own.
       File link("/usr/local/share/mdm-kelvarin", kPrefix);
       link.kind = File::Kind::Symlink;
       w.Put(link);
     },
     "",
     {},
     "status 0\n" + kPlaced + "left " + kEarlierFiles[1] + "\nleft " + kEarlierFiles[2] +
         "\nleft /usr/local/share/mdm-kelvarin\n" + kNewJob + lines({kPrint, kBootstrap, kPrint}),
     ""},
    {"RefusesAFolderAboveOthersMayWrite",
     "/",
     [](World& w) { w.Put(Folder("/Library", 0777)); },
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
     [](World& w) {
       File link(kPrefix + "/bin/helper", "/tmp/helper");
       link.kind = File::Kind::Symlink;
       w.Put(link);
     },
     "",
     {},
     kRefused,
     kNotRootsAlone},
};

INSTANTIATE_TEST_SUITE_P(Volumes, Postinstall, ::testing::ValuesIn(kPostinstallCases),
                         [](const auto& info) { return info.param.name; });

// ---- The uninstall script ----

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
  world.Put(File(kDaemon, readFile(KELVARIN_LAUNCH_DAEMON)));
  putData(world);
  withLaunchd(world, c.launchd);
  c.change(world);
  std::string script = "'" + std::string(KELVARIN_UNINSTALL) + "' \"$@\"\necho \"status $?\"\n";
  script += "find '" + kPrefix + "' '" + KELVARIN_MANUAL_PAGE + "' '" + kDaemon +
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

const std::string kUninstalled = "mdm-kelvarin is uninstalled; " + std::string(KELVARIN_DATA_DIR) +
                                 " stays (--remove-data removes it)\n";
const std::vector<std::string> kForget = {"pkgutil --pkg-info com.brimol.mdm-kelvarin.tool",
                                          "pkgutil --forget com.brimol.mdm-kelvarin.tool"};

// Everything the package installed, as `find` lists what is left of it.
std::string everythingLeft() {
  std::vector<std::string> left = {kPrefix,
                                   kPrefix + "/bin",
                                   KELVARIN_INSTALLED_TOOL,
                                   kPrefix + "/libexec",
                                   KELVARIN_INVENTORY_REPORT,
                                   kPrefix + "/extension-attributes"};
  for (const auto& fact : kFacts) left.push_back(kExtensionAttributes + fact + ".sh");
  left.push_back(KELVARIN_INSTALLED_LAUNCH_DAEMON);
  left.push_back(KELVARIN_UNINSTALL);
  left.push_back(KELVARIN_MANUAL_PAGE);
  left.push_back(kDaemon);
  std::sort(left.begin(), left.end());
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
     loaded(kDaemon, 1),
     kUninstalled + "status 0\njob \n" +
         lines(std::vector<std::string>{kPrint, kBootout} + waiting(1) +
               std::vector<std::string>{kPrint} + kForget),
     "",
     kData},
    {"RemovesTheDataWhenTold",
     {"--remove-data"},
     [](World&) {},
     loaded(kDaemon),
     "mdm-kelvarin is uninstalled, its data removed\nstatus 0\njob \n" +
         lines(std::vector<std::string>{kPrint, kBootout, kPrint} + kForget),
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
         lines({kPrint, "pkgutil --pkg-info com.brimol.mdm-kelvarin.tool"}),
     "",
     kData},
    {"SaysWhenTheJobStays",
     {},
     [](World&) {},
     loaded(kDaemon, 1000),
     "status 1\njob " + kDaemon + "\n" +
         lines(std::vector<std::string>{kPrint, kBootout} + waiting(10) +
               std::vector<std::string>{kPrint} + kForget),
     std::string("mdm-kelvarin uninstall: ") + kLabel +
         " did not stop within 10 seconds; launchd lets it go at the next start\n",
     kData},
    {"SaysWhenTheReceiptStays",
     {},
     [](World&) {},
     refusing("forget"),
     "status 1\njob \n" + lines(std::vector<std::string>{kPrint} + kForget),
     "mdm-kelvarin uninstall: could not forget the package receipt com.brimol.mdm-kelvarin.tool\n",
     kData},
    {"RefusesAnUnknownArgument",
     {"--purge"},
     [](World&) {},
     loaded(kDaemon),
     "status 2\n" + everythingLeft() + "job " + kDaemon + "\n",
     "usage: " + std::string(KELVARIN_UNINSTALL) + " [--remove-data]\n",
     kAllData},
    {"NeedsRoot",
     {},
     [](World& w) { w.Put(File("/usr/bin/id", "#!/bin/sh\necho 501\n", 0755)); },
     loaded(kDaemon),
     "status 1\n" + everythingLeft() + "job " + kDaemon + "\n",
     "mdm-kelvarin uninstall: must run as root: sudo " + std::string(KELVARIN_UNINSTALL) + "\n",
     kAllData},
};

INSTANTIATE_TEST_SUITE_P(Uninstalls, Uninstall, ::testing::ValuesIn(kUninstallCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvarin::sim
