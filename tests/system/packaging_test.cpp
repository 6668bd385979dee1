// What the package ships, run in a simulated Mac: the extension attributes against the real
// binary, and the postinstall that puts the LaunchDaemon in place and loads it.
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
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

const std::vector<std::string> kFacts = {"MDMIdentityError", "MDMClientStuck",
                                         "MDMSoftwareUpdatesStuck"};

struct AttributeCase {
  std::string name;
  std::function<void(World&)> change;  // applied to a healthy Mac
  std::vector<std::string> answers;    // of the extension attributes of kFacts, in that order
};

// Cases show by name in failure messages.
void PrintTo(const AttributeCase& c, std::ostream* out) { *out << c.name; }

class ExtensionAttributes : public SimulatedMacTest<AttributeCase> {};

TEST_P(ExtensionAttributes, AnswerFromTheDiagnosis) {
  const AttributeCase& c = GetParam();
  for (std::size_t i = 0; i < kFacts.size(); ++i) {
    World world = HealthyMac();
    c.change(world);
    // Installed where the package puts it; the tool stands at the configured path.
    const std::string script =
        std::string(KELVARIN_DATADIR) + "/extension-attributes/" + kFacts[i] + ".sh";
    world.Put(File(
        script, readFile(std::string(KELVARIN_EXTENSION_ATTRIBUTES_DIR) + "/" + kFacts[i] + ".sh"),
        0755));
    if (std::string(KELVARIN_INSTALLED_TOOL) != "/usr/local/bin/mdm-kelvarin") {
      File link(KELVARIN_INSTALLED_TOOL, "/usr/local/bin/mdm-kelvarin");
      link.kind = File::Kind::Symlink;
      world.Put(link);
    }
    const Outcome outcome = RunProgram(world, script, {});
    EXPECT_EQ(outcome.out, "<result>" + c.answers[i] + "</result>\n") << kFacts[i];
    EXPECT_EQ(outcome.err, "") << kFacts[i];
    EXPECT_EQ(outcome.exitCode, 0) << kFacts[i];
    EXPECT_EQ(outcome.calls.empty() ? Call{} : outcome.calls.front(), EnrollmentCheck())
        << kFacts[i] << ": the diagnosis must run";
  }
}

const AttributeCase kAttributeCases[] = {
    {"Healthy", [](World&) {}, {"false", "false", "false"}},
    {"ClientStuck", [](World& w) { SetClientLog(w, ""); }, {"false", "true", "false"}},
    {"AllStuckAndAnIdentityError",
     [](World& w) {
       SetClientLog(w, "");
       SetIdentityLog(w, LogEntry("09:12", text::kIdentityFailure));
       SetUpdatesLog(w, SyslogEntry("11:07", text::ServerRequest("ScheduleOSUpdate")));
     },
     {"true", "true", "true"}},
    {"DiagnosisFails",
     [](World& w) { w.Answer(kProfiles, ExitsWith(1, "E\n")); },
     {"error", "error", "error"}},
};

INSTANTIATE_TEST_SUITE_P(Diagnoses, ExtensionAttributes, ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return info.param.name; });

constexpr const char* kLabel = "com.brimol.mdm-kelvarin";
const std::string kDaemon = "/Library/LaunchDaemons/com.brimol.mdm-kelvarin.plist";

Call launchctl(std::vector<std::string> args) {
  args.insert(args.begin(), "launchctl");
  return {kLaunchctl, args};
}

struct PostinstallCase {
  std::string name;
  std::string volume;                  // Installer's third argument
  std::function<void(World&)> change;  // applied to a healthy Mac
  std::string err;
  std::vector<Call> calls;
};

// Cases show by name in failure messages.
void PrintTo(const PostinstallCase& c, std::ostream* out) { *out << c.name; }

class Postinstall : public SimulatedMacTest<PostinstallCase> {};

// The postinstall ends with status 0 and leaves the LaunchDaemon in the volume's
// /Library/LaunchDaemons, root:wheel 0644, a copy of the installed one; it loads it only on the
// running system.
TEST_P(Postinstall, PlacesTheDaemonAndLoadsItOnTheRunningSystem) {
  const PostinstallCase& c = GetParam();
  World world = HealthyMac();
  c.change(world);
  const std::string root = c.volume == "/" ? "" : c.volume;
  const std::string installed = root + KELVARIN_DATADIR + "/" + kLabel + ".plist";
  world.Put(File(installed, readFile(KELVARIN_LAUNCH_DAEMON)));
  world.Put(File("/postinstall", readFile(KELVARIN_POSTINSTALL), 0755));
  // Installer's arguments: the package, the install location, the target volume, the root.
  const std::string script =
      "/postinstall /tmp/mdm-kelvarin.pkg \"$1\" \"$1\" /; echo \"status $?\"; "
      "stat -c '%a %u:%g' \"$2\" && cmp \"$2\" \"$3\"";
  const Outcome outcome =
      RunProgram(world, "/bin/sh", {"-c", script, "sh", c.volume, root + kDaemon, installed});
  EXPECT_EQ(outcome.out, "status 0\n644 0:0\n");
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(outcome.calls, c.calls);
}

const std::string kBootstrapFailed = "Bootstrap failed: 5: Input/output error\n";

const PostinstallCase kPostinstallCases[] = {
    {"LoadsOnTheRunningSystem",
     "/",
     [](World&) {},
     "",
     {launchctl({"bootout", std::string("system/") + kLabel}),
      launchctl({"bootstrap", "system", kDaemon})}},
    {"ReplacesAnOlderDaemon",
     "/",
     [](World& w) { w.Put(File(kDaemon, "older", 0600)); },
     "",
     {launchctl({"bootout", std::string("system/") + kLabel}),
      launchctl({"bootstrap", "system", kDaemon})}},
    {"FallsBackToLoad",
     "/",
     [](World& w) { w.Answer(kLaunchctl, ExitsWith(5, kBootstrapFailed), "bootstrap"); },
     kBootstrapFailed,
     {launchctl({"bootout", std::string("system/") + kLabel}),
      launchctl({"bootstrap", "system", kDaemon}), launchctl({"load", "-w", kDaemon})}},
    {"ALoadFailureDoesNotFailTheInstallation",
     "/",
     [](World& w) {
       w.Answer(kLaunchctl, ExitsWith(5, kBootstrapFailed), "bootstrap");
       w.Answer(kLaunchctl, ExitsWith(1, "Load failed: 5\n"), "load");
     },
     kBootstrapFailed + "Load failed: 5\nmdm-kelvarin postinstall: could not load " + kDaemon +
         "; launchd loads it at the next start\n",
     {launchctl({"bootout", std::string("system/") + kLabel}),
      launchctl({"bootstrap", "system", kDaemon}), launchctl({"load", "-w", kDaemon})}},
    {"AnotherVolumeIsNotLoaded", "/Volumes/Other", [](World&) {}, "", {}},
};

INSTANTIATE_TEST_SUITE_P(Volumes, Postinstall, ::testing::ValuesIn(kPostinstallCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvarin::sim
