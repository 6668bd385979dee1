// The heal's error when `launchctl kickstart` fails as it did on real Macs, for the software
// update daemon (its updates stuck) and for the MDM client (the client stuck), on macOS 13.6.1.
// The tool puts launchctl's standard error into its message byte for byte; the heal ends there.
// Where the source shows no exit status, the error number of the message stands in for it.
#include <string>
#include <vector>

#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

const std::string kFile = "launchctl-and-helpers.md";
const std::string kSoftwareUpdateLabel = "system/com.apple.softwareupdated";
const std::string kMdmLabel = "system/com.apple.mdmclient.daemon";

struct KickstartCase {
  std::string sample;
  int exitCode;
  std::string label;  // the kickstart that fails
};

void PrintTo(const KickstartCase& c, std::ostream* out) { *out << c.sample << " " << c.label; }

class RealLaunchctl : public SimulatedMacTest<KickstartCase> {};

TEST_P(RealLaunchctl, EndsTheHealWithLaunchctlsWords) {
  const KickstartCase& c = GetParam();
  const std::string err = RealSample(kFile, c.sample).bytes;
  World world = HealthyMac();
  const bool softwareUpdate = c.label == kSoftwareUpdateLabel;
  if (softwareUpdate) {
    SetUpdatesLog(world, text::SyslogEntry("2024-03-05 11:07:09.123456+0100",
                                           text::ServerRequest("ScheduleOSUpdate")));
  } else {
    SetClientLog(world, "");
  }
  world.Answer(kLaunchctl, ExitsWith(c.exitCode, err), c.label);
  const Outcome outcome = RunTool(world, {"-heal"});

  const std::string code = "error code from command[" + std::to_string(c.exitCode) + "]: " + err;
  const std::string message =
      softwareUpdate ? "error healing: error kickstarting software update daemon: error "
                       "kickstarting software update daemon: " +
                           code
                     : "error healing: error kickstarting mdm: " + code;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_TRUE(LoggedExactly(outcome, world, {kSettingsNotFound, kCaptureRefused, message}, ""));
  EXPECT_EQ(outcome.calls,
            Diagnosis() + VersionCheck() +
                (softwareUpdate ? SoftwareUpdateKickstart() : std::vector<Call>{MdmKickstart()}));
}

const KickstartCase kCases[] = {
    // macOS 14.4 refuses the kickstart of Apple's own services: the version gate keeps the
    // heal from asking there.
    {"K1", 1, kSoftwareUpdateLabel},
    {"K1", 1, kMdmLabel},
    // The same words for a third-party daemon, exit status 1, gone on a second try.
    {"K2", 1, kSoftwareUpdateLabel},
    {"K2", 1, kMdmLabel},
    // A wrong label, then System Integrity Protection, over three lines.
    {"K4", 150, kSoftwareUpdateLabel},
    {"K4", 150, kMdmLabel},
    // System Integrity Protection in the words of macOS 10.12.
    {"K5", 1, kSoftwareUpdateLabel},
    {"K5", 1, kMdmLabel},
};

INSTANTIATE_TEST_SUITE_P(Samples, RealLaunchctl, ::testing::ValuesIn(kCases), [](const auto& info) {
  return CaseName(info.param.sample + "_" + info.param.label);
});

TEST(RealLaunchctlSamples, AreAllCases) {
  // K3 is Apple's release note, K6 a message of System Settings, K7 says that nothing was found.
  EXPECT_TRUE(CoversEverySample(kFile, kCases, &KickstartCase::sample, {"K3", "K6", "K7"}));
}

}  // namespace
}  // namespace kelvarin::sim
