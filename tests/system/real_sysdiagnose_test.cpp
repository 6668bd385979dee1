// -heal's capture with what sysdiagnose printed and named on real Macs: the Mac's client is
// stuck and its settings allow captures. The tool reads nothing that sysdiagnose prints, only
// its exit status, and rotates the captures by modification time, not by name.
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

const std::string kFile = "sysdiagnose.md";

class RealSysdiagnose : public OnSimulatedMac {
 protected:
  // A Mac whose client is stuck and whose settings allow `max` captures.
  static World stuckMac(int max) {
    World world = HealthyMac();
    SetClientLog(world, "");
    world.Put(File(kSettingsFile, text::SettingsAllowingCaptures(max)));
    return world;
  }
  static std::string report() {
    return HealReport(DiagnoseReport(true, false, true, false), true, false, kNever, kNever);
  }
};

// Y3: the log that sysdiagnose writes, here on its standard output.
TEST_F(RealSysdiagnose, Y3_WhatTheCaptureToolPrintsIsNotRead) {
  World world = stuckMac(5);
  Answer capture = Prints(RealSample(kFile, "Y3").bytes, "sysdiagnose: a warning\n");
  capture.writes.emplace_back(std::string(kDiagnosesFolder) + "/" + text::kCaptureName, "capture");
  world.Answer(kSysdiagnose, capture);
  const Outcome outcome = RunTool(world, {"-heal"});
  EXPECT_EQ(outcome.out, report());
  EXPECT_TRUE(LoggedExactly(outcome, world, {Captured(true, false)}, report()));
  EXPECT_EQ(outcome.calls,
            Diagnosis() + VersionCheck() + DiskInfoCheck() + Capture() + MdmKickstart());
}

// Y4: captures named by their date, modified in another order; the folder is full at three.
TEST_F(RealSysdiagnose, Y4_TheOldestCaptureByTimeGoesWhateverItsName) {
  const std::string names = RealSample(kFile, "Y4").bytes;
  World world = stuckMac(3);
  const std::time_t now = std::time(nullptr);
  const int hoursAgo[] = {3, 1, 2};  // the newest name is the oldest file
  std::vector<std::string> captures;
  for (std::size_t at = 0; at < names.size(); at = names.find('\n', at) + 1) {
    ASSERT_LT(captures.size(), std::size(hoursAgo)) << "Y4 holds more names than this test times";
    captures.push_back(names.substr(at, names.find('\n', at) - at));
    File old(std::string(kDiagnosesFolder) + "/" + captures.back(), "old capture");
    old.mtime = now - std::time_t{hoursAgo[captures.size() - 1]} * 3600;
    world.Put(old);
  }
  ASSERT_EQ(captures.size(), 3u);
  ASSERT_EQ(captures[0], "sysdiagnose_2024.01.07_23-20-38-0500_iPhone-OS_iPhone_20F66.tar.gz");
  const Outcome outcome = RunTool(world, {"-heal"});
  EXPECT_EQ(outcome.out, report());
  EXPECT_TRUE(LoggedExactly(
      outcome, world, {"Oldest file removed: " + captures[0], Captured(true, false)}, report()));
  std::vector<std::string> left;
  for (const File& file : outcome.files) {
    if (file.path.rfind(std::string(kDiagnosesFolder) + "/", 0) == 0) {
      left.push_back(file.path.substr(std::string(kDiagnosesFolder).size() + 1));
    }
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{captures[1], captures[2], text::kCaptureName}));
}

TEST(RealSysdiagnoseSamples, AreAllCases) {
  // Y1 and Y2 are sysdiagnose's usage text; the tool never asks for it.
  EXPECT_TRUE(CoversEverySample(kFile, {"Y3", "Y4"}, {"Y1", "Y2"}));
}

}  // namespace
}  // namespace kelvarin::sim
