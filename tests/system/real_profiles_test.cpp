// -diagnose on what `profiles status -type enrollment` printed on real Macs. The tool counts a
// Mac as enrolled when the output holds "MDM enrollment: Yes", anywhere and followed by
// anything; on a Mac that is not enrolled no log query runs and all four facts are false. The
// logs of the healthy Mac answer the queries of an enrolled one.
#include <string>
#include <vector>

#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

const std::string kFile = "profiles-status-enrollment.md";

struct ProfilesCase {
  std::string sample;
  bool enrolled;
};

void PrintTo(const ProfilesCase& c, std::ostream* out) { *out << c.sample; }

class RealProfiles : public SimulatedMacTest<ProfilesCase> {};

TEST_P(RealProfiles, EnrolledOnlyWithMdmEnrollmentYes) {
  const ProfilesCase& c = GetParam();
  World world = HealthyMac();
  world.Answer(kProfiles, Prints(RealSample(kFile, c.sample).bytes));
  const Outcome outcome = RunTool(world, {"-diagnose"});
  const std::string report = DiagnoseReport(c.enrolled, false, false, false);
  EXPECT_EQ(outcome.out, report);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(LoggedExactly(outcome, world, {}, report));
  EXPECT_EQ(outcome.calls, c.enrolled ? Diagnosis() : std::vector<Call>{EnrollmentCheck()});
}

const ProfilesCase kCases[] = {
    // macOS 10.13.0 to 10.13.3 print a sentence for each state, and an enrolled Mac no
    // "MDM enrollment: Yes": the tool reports it not enrolled.
    {"P1", false},
    {"P2", false},
    // Every value that 10.13.4 can print, one per line; "Yes" stands among them.
    {"P3", true},
    {"P4", true},
    {"P5", false},
    {"P6", false},
    {"P7", true},
    {"P8", true},
};

INSTANTIATE_TEST_SUITE_P(Samples, RealProfiles, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseName(info.param.sample); });

TEST(RealProfilesSamples, AreAllCases) {
  // P9 is a command line seen in a script.
  EXPECT_TRUE(CoversEverySample(kFile, kCases, &ProfilesCase::sample, {"P9"}));
}

}  // namespace
}  // namespace kelvarin::sim
