#include "version-manager/device_version_manager.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_command_runner.hpp"

namespace kelvarin {
namespace {

using testing::FakeCall;
using testing::FakeCommandRunner;

TEST(DeviceVersionManager, VersionIsWhatSwVersPrintsWithoutSurroundingWhiteSpace) {
  struct Case {
    std::string out;
    std::string want;
  } cases[] = {
      {"14.4.1\n", "14.4.1"},
      {"", ""},
      {" \t13.6.1\r\n\v\f", "13.6.1"},
      // Unicode white space too: no-break space, ideographic space, line separator, NEL.
      {"\xC2\xA0"
       "14.4\xE3\x80\x80\xE2\x80\xA8\xC2\x85",
       "14.4"},
      {"14.4 (23E214)\n", "14.4 (23E214)"},
      // A byte that only looks like the end of a white-space character stays.
      {"14.4\x85", "14.4\x85"},
  };
  for (const auto& c : cases) {
    FakeCommandRunner runner;
    runner.On("/usr/bin/sw_vers", 0, c.out, "ignored");
    auto [version, err] = DeviceVersionManager(runner).Version(Context());
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(version, c.want);
    EXPECT_EQ(runner.calls, (std::vector<FakeCall>{{"/usr/bin/sw_vers", {"-productVersion"}}}));
  }
}

TEST(DeviceVersionManager, VersionErrors) {
  FakeCommandRunner failing;
  failing.On("/usr/bin/sw_vers", 1, "14.4\n", "sw_vers: broken\n");
  auto [version, err] = DeviceVersionManager(failing).Version(Context());
  EXPECT_EQ(err.Message(), "error code from command[1]: sw_vers: broken\n");
  EXPECT_EQ(version, "");

  FakeCommandRunner unstartable;
  unstartable.On(
      "/usr/bin/sw_vers", CommandResult{},
      Error::New("error running command: fork/exec /usr/bin/sw_vers: no such file or directory"));
  auto [none, run_err] = DeviceVersionManager(unstartable).Version(Context());
  EXPECT_EQ(run_err.Message(),
            "error running command: fork/exec /usr/bin/sw_vers: no such file or directory");
  EXPECT_EQ(none, "");
}

int compare(const std::string& a, const std::string& b) {
  FakeCommandRunner runner;
  auto [result, err] = DeviceVersionManager(runner).Compare(a, b);
  EXPECT_FALSE(err) << a << " vs " << b << ": " << err.Message();
  EXPECT_TRUE(runner.calls.empty());
  return err ? 99 : result;
}

TEST(DeviceVersionManager, GateAgainstTheThreshold) {
  struct Case {
    const char* version;
    int want;
  } cases[] = {
      {"10.15.7", -1}, {"11.7.10", -1}, {"12.7.4", -1}, {"13.6.1", -1}, {"14.3.1", -1},
      {"14.4", 0},     {"14.4.0", 0},   {"14.4.1", 1},  {"14.10", 1},   {"15.0", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(compare(c.version, "14.4"), c.want) << c.version;
}

TEST(DeviceVersionManager, Ordering) {
  struct Case {
    const char* a;
    const char* b;
    int want;  // a against b; b against a must give the opposite
  } cases[] = {
      {"v14.4", "14.4", 0},
      {"14.04", "14.4", 0},
      {"14.4+1", "14.4", 0},
      {"14.4+build.7", "14.4+other", 0},
      {"14.4.0.0", "14.4", 0},
      {"14.4.0.1", "14.4", 1},
      {"14", "14.0.0", 0},
      {"9223372036854775807", "14.4", 1},
      // Pre-releases are older than their release and ordered among themselves.
      {"14.4-beta", "14.4", -1},
      {"14.4-1", "14.4", -1},
      {"14.4beta", "14.4", -1},
      {"14.4beta", "14.4-beta", 0},
      // Releases of unequal length: a pre-release against its release written out longer.
      {"14.4-beta", "14.4.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-2", "1.0.0-11", -1},
      // A part with a letter after its first digit is a word, not a number.
      {"1.0.0-2a", "1.0.0-11", 1},
      {"1.0.0-beta", "1.0.0-alpha", 1},
      {"1.0.0-rc.1", "1.0.0-rc.1+build", 0},
      // A missing part against a word counts as newer.
      {"1.0.0-alpha", "1.0.0-alpha.beta", 1},
      {"1.0.0-01", "1.0.0-1", 0},
      {"1.0.0-01.a", "1.0.0-1.b", -1},
      {"1.0.0-Z", "1.0.0-a", -1},
      {"1.0.0--", "1.0.0-~", -1},
      // A release that differs only in trailing zeros leaves the pre-release out.
      {"14.4.0.0-beta", "14.4", 0},
      // "-" with nothing after it is itself the pre-release.
      {"1.0-", "1.0", -1},
      {"1.0-+meta", "1.0--", 0},
      {"1-.x", "1-.y", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(compare(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(DeviceVersionManager, CompareErrors) {
  struct Case {
    std::string a, b, message;
  } cases[] = {
      {"", "14.4", "Malformed version: "},
      {"14.4", " 14.4", "Malformed version:  14.4"},
      {"14.4 ", "14.4", "Malformed version: 14.4 "},
      {"14.4 (23E214)", "14.4", "Malformed version: 14.4 (23E214)"},
      {"x", "y", "Malformed version: x"},
      {"14..4", "14.4", "Malformed version: 14..4"},
      {"14.", "14.4", "Malformed version: 14."},
      {".14", "14.4", "Malformed version: .14"},
      {"vv14", "14.4", "Malformed version: vv14"},
      {"V14", "14.4", "Malformed version: V14"},
      {"14.4+", "14.4", "Malformed version: 14.4+"},
      {"14.4+a+b", "14.4", "Malformed version: 14.4+a+b"},
      {"14.4-a..b", "14.4", "Malformed version: 14.4-a..b"},
      {"14.4-a.", "14.4", "Malformed version: 14.4-a."},
      {"14_4", "14.4", "Malformed version: 14_4"},
      {"14.4-\xC3\xA9", "14.4", "Malformed version: 14.4-\xC3\xA9"},
      {"14.4\n", "14.4", "Malformed version: 14.4\n"},
      {"9223372036854775808", "14.4",
       "Error parsing version: number 9223372036854775808 is out of the signed 64-bit range"},
      {"14.4", "1.99999999999999999999999",
       "Error parsing version: number 99999999999999999999999 is out of the signed 64-bit range"},
      {"99999999999999999999", "x",
       "Error parsing version: number 99999999999999999999 is out of the signed 64-bit range"},
  };
  for (const auto& c : cases) {
    FakeCommandRunner runner;
    auto [result, err] = DeviceVersionManager(runner).Compare(c.a, c.b);
    EXPECT_EQ(err.Message(), c.message) << c.a << " vs " << c.b;
    EXPECT_EQ(result, 0);
  }
}

}  // namespace
}  // namespace kelvarin
