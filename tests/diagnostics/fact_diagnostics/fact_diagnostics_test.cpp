#include "diagnostics/fact_diagnostics/fact_diagnostics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_command_runner.hpp"

namespace kelvarin {
namespace {

using testing::FakeCall;
using testing::FakeCommandRunner;

const std::string kProfiles = "/usr/bin/profiles";
const std::string kLog = "/usr/bin/log";
const FakeCall kEnrollmentCall{kProfiles, {"status", "-type", "enrollment"}};
const FakeCall kClientStuckCall{kLog,
                                {"show", "--predicate", "process='mdmclient'", "--last", "90m"}};
const FakeCall kIdentityCall{
    kLog, {"show", "--predicate", "process='mdmclient'", "--last", "24h", "--info", "--debug"}};
const FakeCall kUpdatesCall{
    kLog,
    {"show", "--style", "syslog", "--predicate",
     "process='mdmclient' or subsystem='com.apple.ManagedClient'", "--last", "48h"}};

constexpr char kEnrolled[] = "Enrolled via DEP: Yes\nMDM enrollment: Yes (User Approved)\n";
constexpr char kOK[] = "received response, status 200";

// The four facts in field order, so that one comparison shows all of them.
std::string facts(const DiagnosticResults& r) {
  return std::string(r.IsMDMEnrolled ? "enrolled" : "-") + " " +
         (r.IsMDMIdentityError ? "identity" : "-") + " " +
         (r.IsMDMSoftwareUpdatesStuck ? "updates" : "-") + " " +
         (r.IsMDMClientStuck ? "client" : "-");
}

// An enrolled Mac whose three log queries print the given outputs.
Result<DiagnosticResults> diagnoseEnrolled(FakeCommandRunner& runner, const std::string& last90m,
                                           const std::string& last24h, const std::string& last48h) {
  runner.On(kProfiles, 0, kEnrolled).On(kLog, 0, last90m).On(kLog, 0, last24h).On(kLog, 0, last48h);
  const Context ctx;
  return FactDiagnostics(runner).Diagnose(ctx);
}

TEST(FactDiagnostics, RunsTheFourQueriesInOrderWithExactArguments) {
  FakeCommandRunner runner;
  auto [results, err] = diagnoseEnrolled(runner, "", "x Unable to create MDM identity\n",
                                         "y Processing server request: OSUpdate\n");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(facts(results), "enrolled identity updates client");
  EXPECT_EQ(runner.calls, (std::vector<FakeCall>{kEnrollmentCall, kClientStuckCall, kIdentityCall,
                                                 kUpdatesCall}));
}

TEST(FactDiagnostics, EnrollmentIsTheExactTextAnywhereInTheOutput) {
  struct Case {
    std::string output;
    bool enrolled;
  } cases[] = {
      {kEnrolled, true},
      {"MDM enrollment: Yes", true},
      {"MDM enrollment: Yes, more text", true},
      {"MDM enrollment: No\n", false},
      {"mdm enrollment: yes\n", false},
      {"MDM enrollment:\nYes\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    FakeCommandRunner runner;
    // Log outputs that would make every other fact true on an enrolled Mac.
    runner.On(kProfiles, 0, c.output)
        .On(kLog, 0, "")
        .On(kLog, 0, "Unable to create MDM identity")
        .On(kLog, 0, "Processing server request: OSUpdate");
    const Context ctx;
    auto [results, err] = FactDiagnostics(runner).Diagnose(ctx);
    ASSERT_FALSE(err) << err.Message();
    if (c.enrolled) {
      EXPECT_EQ(facts(results), "enrolled identity updates client") << c.output;
      EXPECT_EQ(runner.calls.size(), 4u) << c.output;
    } else {
      EXPECT_EQ(facts(results), "- - - -") << c.output;
      EXPECT_EQ(runner.calls, std::vector<FakeCall>{kEnrollmentCall}) << c.output;
    }
  }
}

TEST(FactDiagnostics, ClientIsStuckWithoutASuccessfulResponseAnywhere) {
  struct Case {
    std::string last90m;
    bool stuck;
  } cases[] = {
      {"", true},
      {"a\nb received response, status 500\n", true},
      {"received response, status 20\n0\n", true},
      {std::string("a\nmdmclient: ") + kOK + " (12 bytes)", false},
      {std::string(kOK) + "0\n", false},
  };
  for (const auto& c : cases) {
    FakeCommandRunner runner;
    auto [results, err] = diagnoseEnrolled(runner, c.last90m, "", "");
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(results.IsMDMClientStuck, c.stuck) << c.last90m;
  }
}

// The two scans read the newest line first: a hit before (newer than) the newest successful
// response counts, one after it does not. Each case's output goes to both the 24-hour and the
// 48-hour query.
TEST(FactDiagnostics, IdentityAndUpdateFactsComeFromTheNewestMarkerLines) {
  const std::string identity = "mdmclient: Unable to create MDM identity (error 1)";
  const std::string osUpdate = "mdmclient: Processing server request: OSUpdate for 14.5";
  const std::string otherRequest = "mdmclient: Processing server request: DeviceInformation";
  const std::string ok = std::string("mdmclient: ") + kOK;
  struct Case {
    std::string output;
    std::string facts;
  } cases[] = {
      {"", "enrolled - - client"},
      {"noise\n" + identity + "\nnoise\n", "enrolled identity - client"},
      {osUpdate, "enrolled - updates client"},  // last line without a newline
      {identity + "\n" + ok + "\n", "enrolled - - -"},
      {ok + "\n" + identity + "\n", "enrolled identity - -"},
      {osUpdate + "\n" + ok + "\n", "enrolled - - -"},
      {ok + "\n" + osUpdate + "\n", "enrolled - updates -"},
      // A line holding the hit and the response is a hit.
      {identity + " " + kOK + "\n", "enrolled identity - -"},
      {osUpdate + " " + kOK + "\n", "enrolled - updates -"},
      // Other marker lines are passed over, newer or not.
      {identity + "\n" + otherRequest + "\n", "enrolled identity - client"},
      {osUpdate + "\n" + otherRequest + "\n" + identity + "\n", "enrolled identity updates client"},
      // "OSUpdate" alone, or with a request of another kind, is no hit.
      {"mdmclient: OSUpdate scheduled\n" + otherRequest + "\n", "enrolled - - client"},
      // A marker broken by a newline is not found.
      {"Unable to create MDM\n identity\nProcessing server\n request: OSUpdate\n",
       "enrolled - - client"},
      {identity + "\r\n" + osUpdate + "\r\n", "enrolled identity updates client"},
  };
  for (const auto& c : cases) {
    FakeCommandRunner runner;
    // The 90-minute output is the same text: the client fact is a whole-output test.
    auto [results, err] = diagnoseEnrolled(runner, c.output, c.output, c.output);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(facts(results), c.facts) << c.output;
  }
}

// Outputs of megabytes, whose marker lines stand far apart: the scans find the same newest line
// wherever it stands, also in a line that spans much of the output.
TEST(FactDiagnostics, LongOutputsGiveTheFactsOfTheirNewestMarkerLines) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  auto filler = [](std::size_t bytes) {
    const std::string line = "2024-03-05 14:07:09.123456+0100 0x2c1f4 Default mdmclient: idle\n";
    std::string text;
    while (text.size() + line.size() <= bytes) text += line;
    return text + std::string(bytes - text.size(), '.') + "\n";
  };
  const std::string identity = "mdmclient: Unable to create MDM identity\n";
  const std::string osUpdate = "mdmclient: Processing server request: OSUpdate\n";
  const std::string ok = std::string("mdmclient: ") + kOK + "\n";
  struct Case {
    std::string what;
    std::string output;
    std::string facts;
  } cases[] = {
      {"hits in the oldest lines", identity + osUpdate + filler(3 * kMiB),
       "enrolled identity updates client"},
      {"an older hit before a newer response", identity + osUpdate + filler(3 * kMiB) + ok,
       "enrolled - - -"},
      {"a newer hit after an older response", ok + filler(3 * kMiB) + identity + osUpdate,
       "enrolled identity updates -"},
      {"a hit a megabyte before the end",
       ok + filler(2 * kMiB) + osUpdate + filler(kMiB - osUpdate.size() / 2),
       "enrolled - updates -"},
      {"a first line that reaches into the last megabyte, its marker at its first byte",
       "Processing server request: OSUpdate" + std::string(kMiB, '.') + "\n" + filler(kMiB / 2),
       "enrolled - updates client"},
      {"one line longer than a megabyte",
       ok + "Processing server request: OSUpdate" + std::string(3 * kMiB, '.') + "\n" +
           filler(kMiB / 2),
       "enrolled - updates -"},
  };
  for (const auto& c : cases) {
    FakeCommandRunner runner;
    auto [results, err] = diagnoseEnrolled(runner, c.output, c.output, c.output);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(facts(results), c.facts) << c.what;
  }
}

TEST(FactDiagnostics, FailuresEndTheDiagnosisWithTheirWholeChain) {
  const Error runFailed =
      Error::New("error running command: fork/exec /usr/bin/log: no such file or directory");
  struct Case {
    std::size_t failingRun;  // 0 the enrollment query, 1 to 3 the log queries in their order
    CommandResult result;
    Error err;
    std::string message;
  } cases[] = {
      {0,
       {},
       Error::New("error running command: fork/exec /usr/bin/profiles: no such file or directory"),
       "error checking if device is mdm enrolled: error running command to check mdm enrollment "
       "status: error running command: fork/exec /usr/bin/profiles: no such file or directory"},
      {0,
       {"MDM enrollment: Yes\n", "E\n", 1},
       {},
       "error checking if device is mdm enrolled: error code checking mdm enrolled status[1]: E\n"},
      {1,
       {},
       runFailed,
       "error checking if mdm client is stuck: error running command to check mdm stuck status: " +
           runFailed.Message()},
      {1,
       {kOK, "", -1},
       {},
       "error checking if mdm client is stuck: error code checking mdm stuck status[-1]: "},
      {2,
       {},
       runFailed,
       "error checking for mdm identity error: error running command to check mdm identity "
       "error: " +
           runFailed.Message()},
      {2,
       {"", "log: bad predicate\n", 64},
       {},
       "error checking for mdm identity error: error code checking mdm identity error[64]: log: "
       "bad predicate\n"},
      {3,
       {},
       runFailed,
       "error checking if mdm updates is stuck: error running command to check mdm update "
       "status: " +
           runFailed.Message()},
      {3,
       {"Processing server request: OSUpdate\n", "", 255},
       {},
       "error checking if mdm updates is stuck: error code checking software update stuck "
       "status[255]: "},
  };
  for (const auto& c : cases) {
    FakeCommandRunner runner;
    if (c.failingRun == 0) {
      runner.On(kProfiles, c.result, c.err);
    } else {
      runner.On(kProfiles, 0, kEnrolled);
      // The runs before the failing one succeed and find every fact true.
      for (std::size_t i = 1; i < c.failingRun; ++i) {
        runner.On(kLog, 0, "Unable to create MDM identity Processing server request: OSUpdate");
      }
      runner.On(kLog, c.result, c.err);
    }
    const Context ctx;
    auto [results, err] = FactDiagnostics(runner).Diagnose(ctx);
    ASSERT_TRUE(err) << c.message;
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(facts(results), "- - - -") << c.message;
    EXPECT_EQ(runner.calls.size(), c.failingRun + 1) << c.message;
  }
}

TEST(GetFilteredLogs, KeepsTheWholeMarkerLinesInOrderAsViewsIntoTheOutput) {
  struct Case {
    std::string output;
    std::vector<std::string> kept;
  } cases[] = {
      {"", {}},
      {"\n\n", {}},
      {"a\nb Processing server request: x\r\nc\n", {"b Processing server request: x\r"}},
      {"received response, status 200", {"received response, status 200"}},
      {"Unable to create MDM identity\nreceived response, status 200\n"
       "noise\nProcessing server request:Processing server request:\n",
       {"Unable to create MDM identity", "received response, status 200",
        "Processing server request:Processing server request:"}},
      {"x Unable to create MDM identity, received response, status 200 y\nz\n",
       {"x Unable to create MDM identity, received response, status 200 y"}},
      {"received response,\n status 200\nUnable to create MDM \nidentity\n", {}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string_view> kept = getFilteredLogs(c.output);
    EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.end()), c.kept) << c.output;
    for (std::string_view line : kept) {
      EXPECT_TRUE(line.data() >= c.output.data() &&
                  line.data() + line.size() <= c.output.data() + c.output.size());
    }
  }
}

}  // namespace
}  // namespace kelvarin
