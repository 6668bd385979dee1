// The check for script runners (libexec/check), run in a simulated Mac with the package's files in
// place: it prints the four facts and gives its verdict in its exit status, 0 healthy, 1
// unhealthy, 2 when it cannot tell; and the fleet's readers on a record the tool itself wrote.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "packaged_mac.hpp"

namespace kelvarin::sim {
namespace {

struct CheckCase {
  std::string name;
  std::function<void(World&, std::time_t now)> change;  // applied to a Mac with the package
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int exitCode;
  long diagnoses;
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class Check : public SimulatedMacTest<CheckCase> {};

TEST_P(Check, PrintsTheFactsAndExitsWithTheVerdict) {
  const CheckCase& c = GetParam();
  World world = MacWithThePackage();
  c.change(world, std::time(nullptr));
  const Outcome outcome = RunProgram(world, kCheck, c.args);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(outcome.exitCode, c.exitCode);
  EXPECT_EQ(Diagnoses(outcome), c.diagnoses);
}

// A fresh record of these facts.
std::function<void(World&, std::time_t)> recorded(bool enrolled, bool identityError,
                                                  bool clientStuck, bool updatesStuck) {
  return [=](World& world, std::time_t now) {
    world.Put(
        StatusFile(HealRecord(now - 600, enrolled, identityError, clientStuck, updatesStuck)));
  };
}

// A program in the tool's place (the tool stands aside) prints `report` and ends with status 0.
std::function<void(World&, std::time_t)> toolPrinting(const std::string& report) {
  return [=](World& world, std::time_t) {
    world.toolPath = "/opt/kelvarin-sim/mdm-kelvarin";
    world.Put(File(KELVARIN_INSTALLED_TOOL, "#!/bin/sh\nprintf '%s' '" + report + "'\n", 0755));
  };
}

const std::string kCannotTell = "mdm-kelvarin check: cannot tell: ";

const CheckCase kCheckCases[] = {
    {"Healthy",
     recorded(true, false, false, false),
     {},
     DiagnoseReport(true, false, false, false),
     "",
     0,
     0},
    {"NotEnrolled",
     recorded(false, false, false, false),
     {},
     DiagnoseReport(false, false, false, false),
     "",
     1,
     0},
    {"IdentityError",
     recorded(true, true, false, false),
     {},
     DiagnoseReport(true, true, false, false),
     "",
     1,
     0},
    {"ClientStuck",
     recorded(true, false, true, false),
     {},
     DiagnoseReport(true, false, true, false),
     "",
     1,
     0},
    {"SoftwareUpdatesStuck",
     recorded(true, false, false, true),
     {},
     DiagnoseReport(true, false, false, true),
     "",
     1,
     0},
    // Without a fresh record the Mac is diagnosed.
    {"DiagnosedHealthy",
     [](World&, std::time_t) {},
     {},
     DiagnoseReport(true, false, false, false),
     "",
     0,
     1},
    {"DiagnosedStuck",
     [](World& world, std::time_t now) {
       world.Put(StatusFile(HealRecord(now - 7200, true, false, false, false)));
       SetClientLog(world, "");
     },
     {},
     DiagnoseReport(true, false, true, false),
     "",
     1,
     1},
    {"WhenTheDiagnosisFails",
     [](World& world, std::time_t) { world.Answer(kProfiles, ExitsWith(1, "E\n")); },
     {},
     "",
     kCannotTell + "the diagnosis failed (status 1)\n",
     2,
     1},
    {"WhenTheReportLacksALine",
     toolPrinting("MDMEnrolled: true\nMDMIdentityError: false\nMDMClientStuck: false\n"),
     {},
     "",
     kCannotTell + "the diagnosis gave no whole report\n",
     2,
     0},
    {"WhenTheReportHasALineMore",
     toolPrinting(DiagnoseReport(true, false, false, false) + "MDMClientStuck: true\n"),
     {},
     "",
     kCannotTell + "the diagnosis gave no whole report\n",
     2,
     0},
    {"WhenTheReportHasAnotherWord",
     toolPrinting("MDMEnrolled: true\nMDMIdentityError: false\nMDMClientStuck: maybe\n"
                  "MDMSoftwareUpdatesStuck: false\n"),
     {},
     "",
     kCannotTell + "the diagnosis gave no whole report\n",
     2,
     0},
    {"WithAnArgument",
     recorded(true, false, false, false),
     {"-v"},
     "",
     "usage: " + kCheck + "\n",
     2,
     0},
};

INSTANTIATE_TEST_SUITE_P(Verdicts, Check, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return info.param.name; });

class FleetReaders : public OnSimulatedMac {};

// The fleet's readers on the record the tool itself wrote, not one a test made: an hourly heal of
// a stuck Mac, then the check, the extension attributes and the munki condition script, which
// all read its record and none of which diagnoses again.
TEST_F(FleetReaders, ReadTheRecordAHealWrote) {
  World world = MacWithThePackage();
  world.Put(Folder("/Library/Managed Installs"));
  SetClientLog(world, "");
  const std::string script =
      "'" + std::string(KELVARIN_INSTALLED_TOOL) + "' -heal >/dev/null 2>&1; echo \"heal $?\"\n'" +
      kCheck + "'; echo \"check $?\"\n/bin/sh '" + kExtensionAttributes +
      "MDMKelvarinHealth.sh'\n/bin/sh '" + kExtensionAttributes +
      "MDMClientStuckSince.sh' | sed 's/[0-9]/9/g'\n'" + kMunkiCondition +
      "'; echo \"munki $?\"\n"
      "python3 -c 'import plistlib, sys; d = plistlib.load(open(sys.argv[1], \"rb\")); "
      "print(*(d[k] for k in sys.argv[2:]))' '/Library/Managed Installs/ConditionalItems.plist' "
      "MDMEnrolled MDMIdentityError MDMClientStuck MDMSoftwareUpdatesStuck\n";
  const Outcome outcome = RunProgram(world, "/bin/sh", {"-c", script});
  EXPECT_EQ(outcome.out, "heal 0\n" + DiagnoseReport(true, false, true, false) +
                             "check 1\n"
                             "<result>unhealthy</result>\n"
                             "<result>9999-99-99 99:99:99</result>\n"
                             "munki 0\n"
                             "True False True False\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Diagnoses(outcome), 1);
}

}  // namespace
}  // namespace kelvarin::sim
