// The OS-version gate of -heal on the versions that `sw_vers` printed on real Macs. The Mac's
// client is stuck: below 14.4 the heal kickstarts it, from 14.4 on it does not, and a version
// the gate cannot read ends the heal.
//
// The tool asks `sw_vers -productVersion`, which prints the value of the full form's
// "ProductVersion:" line alone. The simulated sw_vers prints that value for -productVersion and
// the sample itself otherwise; for S2, whose lines quote what -productVersion printed between
// "macOS " and "-BUILD", each line is a Mac of its own.
#include <string>
#include <vector>

#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

const std::string kFile = "sw_vers.md";

struct VersionCase {
  std::string sample;
  int line = 0;  // S2's line, from 1; 0 for the full form
  std::string version;
  // The heal's error; empty when it succeeds.
  std::string error;
  bool kickstarts = false;
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.sample << " " << c.version; }

// What -productVersion printed on the Mac of the sample, without its newline.
std::string productVersion(const std::string& sample, int line) {
  std::size_t at = 0;
  for (int i = 1; i < line; ++i) at = sample.find('\n', at) + 1;
  const std::string text = sample.substr(at, sample.find('\n', at) - at);
  if (line > 0) {
    const std::size_t start = text.find("macOS ") + 6;
    return text.substr(start, text.rfind('-') - start);
  }
  const std::string label = "ProductVersion:";
  const std::size_t field = sample.find("\n" + label) + 1 + label.size();
  const std::size_t value = sample.find_first_not_of(" \t", field);
  return sample.substr(value, sample.find('\n', value) - value);
}

class RealSwVers : public SimulatedMacTest<VersionCase> {};

TEST_P(RealSwVers, KickstartsOnlyBelow14_4) {
  const VersionCase& c = GetParam();
  const std::string sample = RealSample(kFile, c.sample).bytes;
  ASSERT_EQ(productVersion(sample, c.line), c.version);
  World world = HealthyMac();
  SetClientLog(world, "");
  world.Answer(kSwVers, Prints(sample));
  world.Answer(kSwVers, Prints(c.version + "\n"), "-productVersion");
  const Outcome outcome = RunTool(world, {"-heal"});

  if (!c.error.empty()) {
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(LoggedExactly(outcome, world, {"error healing: " + c.error}, ""));
    EXPECT_EQ(outcome.calls, Diagnosis() + VersionCheck());
    return;
  }
  const std::string report =
      HealReport(DiagnoseReport(true, false, true, false), c.kickstarts, false, kNever, kNever);
  EXPECT_EQ(outcome.out, report);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(LoggedExactly(outcome, world, {kSettingsNotFound, kCaptureRefused}, report));
  EXPECT_EQ(outcome.calls, c.kickstarts ? Diagnosis() + VersionCheck() + MdmKickstart()
                                        : Diagnosis() + VersionCheck());
}

const VersionCase kCases[] = {
    // A Rapid Security Response shows on a line of its own, not in the version.
    {"S1", 0, "13.3.1", "", true},
    {"S2", 1, "12.0.1", "", true},
    {"S2", 2, "12.3.1", "", true},
    {"S2", 3, "13.0", "", true},
    {"S2", 4, "13.3", "", true},
    {"S2", 5, "13.3.1", "", true},
    {"S2", 6, "13.3.1", "", true},  // after the Rapid Security Response (a)
    {"S3", 0, "15.0", "", false},
    {"S4", 0, "15.0.1", "", false},
    // Probably edited by its author; were it real, no heal would get past the gate.
    {"S5", 0, "15.0.1 (Sequoia)",
     "error checking if device current OS version supports running auto remediation: Malformed "
     "version: 15.0.1 (Sequoia)"},
    // The form of 10.15 and before (tabs turned into blanks on the page it comes from).
    {"S6", 0, "10.13.1", "", true},
};

INSTANTIATE_TEST_SUITE_P(Samples, RealSwVers, ::testing::ValuesIn(kCases), [](const auto& info) {
  const VersionCase& c = info.param;
  return CaseName(c.sample + (c.line ? "_line" + std::to_string(c.line) : "") + "_" + c.version);
});

TEST(RealSwVersSamples, AreAllCases) {
  // S7 quotes a statement about what Big Sur prints.
  EXPECT_TRUE(CoversEverySample(kFile, kCases, &VersionCase::sample, {"S7"}));
}

}  // namespace
}  // namespace kelvarin::sim
