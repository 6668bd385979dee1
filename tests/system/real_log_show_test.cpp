// -diagnose on what `log` printed on real Macs, with the enrollment status of a real enrolled
// Mac (P4). Each sample answers all three log queries at once, then a few stand together as
// one Mac's three answers. The tool's markers are "received response, status 200" (anywhere in
// the 90-minute output, else the client is stuck), "Unable to create MDM identity" and
// "Processing server request:" with "OSUpdate" (lines found newest first, up to the newest
// server response).
#include <string>
#include <vector>

#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

const std::string kFile = "log-show-mdmclient.md";

struct LogCase {
  std::string name;
  // The samples that answer the 90-minute, the 24-hour and the 48-hour query.
  std::string client, identity, updates;
  bool identityError, clientStuck, updatesStuck;
};

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

class RealLogShow : public SimulatedMacTest<LogCase> {};

TEST_P(RealLogShow, GivesTheFourFacts) {
  const LogCase& c = GetParam();
  World world = HealthyMac();
  world.Answer(kProfiles, Prints(RealSample("profiles-status-enrollment.md", "P4").bytes));
  SetClientLog(world, RealSample(kFile, c.client).bytes);
  SetIdentityLog(world, RealSample(kFile, c.identity).bytes);
  SetUpdatesLog(world, RealSample(kFile, c.updates).bytes);
  const Outcome outcome = RunTool(world, {"-diagnose"});
  const std::string report = DiagnoseReport(true, c.identityError, c.clientStuck, c.updatesStuck);
  EXPECT_EQ(outcome.out, report);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(LoggedExactly(outcome, world, {}, report));
  EXPECT_EQ(outcome.calls, Diagnosis());
}

// One sample as the answer of every query.
LogCase alone(const std::string& sample, bool clientStuck) {
  return {sample, sample, sample, sample, false, clientStuck, false};
}

const LogCase kCases[] = {
    // The client's own HTTP lines of macOS 12 and 13 say "Received HTTP response (200)": a
    // client that hears from its server every few minutes is reported stuck. The commands they
    // acknowledge, software updates among them, are no "Processing server request:" lines.
    alone("L1", true),
    alone("L2", true),
    alone("L3", true),
    // A client that processes a command from its server has heard from it, yet the 90-minute
    // query finds no "received response, status 200". DeclarativeManagement is no OSUpdate.
    alone("L4", true),
    alone("L5", true),
    // The frames and entries of other processes, and mdmclient lines without a marker: stuck,
    // as the 90-minute query holds no server response.
    alone("L6", true),
    alone("L7", true),
    alone("L8", true),
    alone("L9", true),
    alone("L10", true),
    alone("L11", true),
    alone("L12", true),
    alone("L13", true),
    // The one real line with the marker, written by the network library.
    alone("L14", false),
    alone("L15", true),
    // One Mac: a server response in the last 90 minutes, a day of lines without an identity
    // error, two days in syslog style without an update command.
    {"L14_L7_L10", "L14", "L7", "L10", false, false, false},
    // One Mac: the client's HTTP lines for 90 minutes, a day of requests without OSUpdate, two
    // days of multi-line dictionary messages.
    {"L1_L4_L11", "L1", "L4", "L11", false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Samples, RealLogShow, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST(RealLogShowSamples, AreAllCases) {
  std::vector<std::string> cases;
  for (const auto& c : kCases) cases.insert(cases.end(), {c.client, c.identity, c.updates});
  EXPECT_TRUE(CoversEverySample(kFile, cases, {}));
}

}  // namespace
}  // namespace kelvarin::sim
