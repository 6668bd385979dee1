// Real property-list files as the settings file of a heal whose Mac's client is stuck. None holds
// the tool's keys, so each must read as a settings file without them: captures are not allowed
// (and the file is no missing one, so it is neither rewritten nor reported missing).
#include <algorithm>
#include <string>
#include <vector>

#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

const std::string kFile = "plist.md";

struct PlistCase {
  std::string sample;
  bool hexDump;  // the sample shows the file as a hex dump
};

void PrintTo(const PlistCase& c, std::ostream* out) { *out << c.sample; }

class RealPlist : public SimulatedMacTest<PlistCase> {};

TEST_P(RealPlist, ReadsAsSettingsWithoutTheToolsKeys) {
  const PlistCase& c = GetParam();
  std::string settings = RealSample(kFile, c.sample).bytes;
  if (c.hexDump) {
    auto [bytes, err] = FromHexDump(settings);
    ASSERT_FALSE(err) << err.Message();
    settings = bytes;
  }
  World world = HealthyMac();
  SetClientLog(world, "");
  world.Put(File(kSettingsFile, settings));
  const Outcome outcome = RunTool(world, {"-heal"});

  const std::string report =
      HealReport(DiagnoseReport(true, false, true, false), true, false, kNever, kNever);
  EXPECT_EQ(outcome.out, report);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(LoggedExactly(outcome, world, {kCaptureRefused}, report));
  EXPECT_EQ(outcome.calls, Diagnosis() + VersionCheck() + MdmKickstart());
  const auto file = std::find_if(outcome.files.begin(), outcome.files.end(),
                                 [](const File& f) { return f.path == kSettingsFile; });
  ASSERT_NE(file, outcome.files.end());
  EXPECT_EQ(file->bytes, settings);
}

const PlistCase kCases[] = {
    // A binary property list that plutil wrote on Mac OS X 10.4 (71 bytes).
    {"B1", true},
    // Its XML form: the public identifier of files before 2007, blanks for indentation.
    {"B2", false},
    // The version file of macOS 15.3.1, without indentation.
    {"B3", false},
};

INSTANTIATE_TEST_SUITE_P(Samples, RealPlist, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseName(info.param.sample); });

TEST(RealPlistSamples, AreAllCases) {
  EXPECT_TRUE(CoversEverySample(kFile, kCases, &PlistCase::sample, {}));
}

}  // namespace
}  // namespace kelvarin::sim
