// The free-space decision of -heal on what `diskutil info` printed on real Macs. The Mac's
// client is stuck and its settings allow captures, so the heal asks diskutil before it captures.
// The tool reads the first line that holds "Free Space" and has four fields: the fourth is the
// number, its unit glued to it or the fifth field (B to PB, in powers of 1000); at least 10 GB
// must be free.
#include <string>
#include <vector>

#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

const std::string kFile = "diskutil-info.md";

struct DiskCase {
  std::string sample;
  // Why no capture is made; empty when one is.
  std::string refusal;
};

void PrintTo(const DiskCase& c, std::ostream* out) { *out << c.sample; }

class RealDiskutil : public SimulatedMacTest<DiskCase> {};

TEST_P(RealDiskutil, CapturesOnlyWith10GBFree) {
  const DiskCase& c = GetParam();
  World world = HealthyMac();
  SetClientLog(world, "");
  world.Put(File(kSettingsFile, text::SettingsAllowingCaptures(5)));
  world.Answer(kDiskutil, Prints(RealSample(kFile, c.sample).bytes));
  const Outcome outcome = RunTool(world, {"-heal"});

  const std::string report =
      HealReport(DiagnoseReport(true, false, true, false), true, false, kNever, kNever);
  EXPECT_EQ(outcome.out, report);
  EXPECT_EQ(outcome.exitCode, 0);
  const bool captured = c.refusal.empty();
  EXPECT_TRUE(LoggedExactly(
      outcome, world,
      {captured ? Captured(true, false) : "A system diagnosis has not been created: " + c.refusal},
      report));
  EXPECT_EQ(outcome.calls,
            captured ? Diagnosis() + VersionCheck() + DiskInfoCheck() + Capture() + MdmKickstart()
                     : Diagnosis() + VersionCheck() + DiskInfoCheck() + MdmKickstart());
}

const DiskCase kCases[] = {
    // The root volume of APFS Macs: "Container Free Space".
    {"D1", ""},
    {"D3", ""},
    {"D4", ""},  // 12.7 GB, just above the floor
    // Other volumes: "Volume Free Space", with the share in per cent after the bytes.
    {"D2", ""},
    {"D5", ""},
    {"D6", "device free space is less than 10GB: 0.169500"},  // 169.5 MB
    {"D7", "device free space is less than 10GB: 0.000000"},  // 0 B
    {"D8", ""},                                               // 2.0 TB
    // An NTFS volume of 2019 says "Volume Available Space": 575.5 GB free, but no line holds
    // "Free Space".
    {"D9", "unable to find free space information"},
    // A whole disk without a file system.
    {"D10", "parsing \"Not\": invalid syntax"},
};

INSTANTIATE_TEST_SUITE_P(Samples, RealDiskutil, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseName(info.param.sample); });

TEST(RealDiskutilSamples, AreAllCases) {
  // D11 is a user's account of what diskutil printed.
  EXPECT_TRUE(CoversEverySample(kFile, kCases, &DiskCase::sample, {"D11"}));
}

}  // namespace
}  // namespace kelvarin::sim
