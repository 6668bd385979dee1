// The simulated Mac itself, driven by a shell script in place of the tool: the fakes record and
// answer as told, the run gets its fixed environment, and nothing the run does reaches the host.
#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/handles.hpp"
#include "fs/dir_handle.hpp"
#include "fs/file_system.hpp"
#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

// Runs `script` with /bin/sh where the tool would stand.
Outcome runScript(const World& world, const std::string& script) {
  auto [outcome, err] =
      RunInSimulatedMac({"/bin/sh", KELVARIN_SIM_FAKE_TOOL}, world, {{"-c", script}, "sh"});
  if (err) ADD_FAILURE() << err.Message();
  return outcome;
}

class SimulatedMac : public OnSimulatedMac {};

TEST_F(SimulatedMac, FakesRecordTheirArgumentsAndAnswerAsTold) {
  World world;
  world.Answer(kProfiles, Prints("enrolled\n", "note\n"));
  world.Answer(kLog, ExitsWith(3, "", "ninety\n"), "90m");
  world.Answer(kLog, KilledBy(SIGKILL, "dying\n"), "48h");
  Answer capture = Prints("captured\n");
  capture.writes.emplace_back(std::string(kDiagnosesFolder) + "/capture.tar.gz", "bytes", 0600);
  world.Answer(kSysdiagnose, capture);
  world.Put(Folder(kDiagnosesFolder));
  world.missingTools = {kPkill};

  const Outcome outcome =
      runScript(world,
                "/usr/bin/profiles 'two words' \"$(printf 'a\\nb')\" '' \"it's\";"
                "echo \"profiles $?\";"
                "/usr/bin/log show --last 90m; echo \"90m $?\";"
                "/usr/bin/log show --last 48h; echo \"48h $?\";"
                "/usr/bin/log show --last 24h; echo \"24h $?\";"
                "sw_vers -productVersion; echo \"sw_vers $?\";"
                "/usr/sbin/diskutil info /; echo \"diskutil $?\";"
                "/usr/bin/sysdiagnose -u; echo \"sysdiagnose $?\";"
                "test -e /usr/bin/pkill || echo 'no pkill';"
                "exit 7");
  EXPECT_EQ(outcome.out,
            "enrolled\nprofiles 0\nninety\n90m 3\n48h 137\n24h 0\nsw_vers 0\ndiskutil 0\n"
            "captured\nsysdiagnose 0\nno pkill\n");
  // The shell may add its own notice of the killed fake.
  EXPECT_EQ(outcome.err.substr(0, 11), "note\ndying\n");
  EXPECT_EQ(outcome.exitCode, 7);
  const std::vector<Call> calls = {
      {kProfiles, {kProfiles, "two words", "a\nb", "", "it's"}},
      {kLog, {kLog, "show", "--last", "90m"}},
      {kLog, {kLog, "show", "--last", "48h"}},
      {kLog, {kLog, "show", "--last", "24h"}},
      {kSwVers, {"sw_vers", "-productVersion"}},
      {kDiskutil, {kDiskutil, "info", "/"}},
      {kSysdiagnose, {kSysdiagnose, "-u"}},
  };
  EXPECT_EQ(outcome.calls, calls);
  std::vector<File> files = {
      Folder("/Library/Application Support/mdm-kelvarin"), Folder(kDiagnosesFolder),
      File(std::string(kDiagnosesFolder) + "/capture.tar.gz", "bytes", 0600)};
  EXPECT_EQ(outcome.files, files);
}

// What the benchmark measures: the run's wall time, and a peak memory that takes in the
// programs it waited for (dd reads into a buffer of 32 MiB).
TEST_F(SimulatedMac, ReportsTheWallTimeAndPeakMemoryOfTheRun) {
  const Outcome outcome =
      runScript(World{}, "sleep 0.3; dd if=/dev/zero of=/dev/null bs=32M count=1 2>/dev/null");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_GE(outcome.usage.wallSeconds, 0.3);
  EXPECT_LT(outcome.usage.wallSeconds, 60);
  EXPECT_GE(outcome.usage.maxRssKiB, 32 * 1024);
}

TEST_F(SimulatedMac, RunsWithAFixedEnvironment) {
  World world;
  world.tz = "XST-5:30";
  const Outcome outcome = runScript(world,
                                    "env | sort; pwd; umask; cat; date +%z;"
                                    "ls -l /dev/null /dev/log | cut -c1");
  EXPECT_EQ(outcome.out,
            std::string("PATH=") + kPath + "\nPWD=/\nTZ=XST-5:30\n/\n0022\n+0530\ns\nc\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exitCode, 0);
}

std::string hostMounts() { return ReadFile("/proc/mounts").value; }

std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  if (const Dir dir{::opendir(folder.c_str())}) {
    while (const dirent* entry = ::readdir(dir.get())) names.insert(entry->d_name);
  }
  return names;
}

bool hostRuns(const std::string& needle) {
  for (const auto& pid : entries("/proc")) {
    if (ReadFile("/proc/" + pid + "/cmdline").value.find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(SimulatedMac, LeavesNoFileMountOrProcessOnTheHost) {
  const std::string marker = "kelvarin-sim-leak-" + std::to_string(::getpid());
  const std::string mounts = hostMounts();
  const Outcome outcome =
      runScript(World{},
                "sleep 4242.4242 & (setsid sleep 4343.4343 &);"
                "mount -t tmpfs none /mnt && touch /mnt/x;"
                "touch /tmp/" +
                    marker + " /" + marker +
                    ";"
                    "mkdir -p '/Library/Application Support/mdm-kelvarin' && echo made");
  EXPECT_EQ(outcome.out, "made\n");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.files, std::vector<File>{Folder("/Library/Application Support/mdm-kelvarin")});

  EXPECT_EQ(hostMounts(), mounts);
  for (const auto& path : {outcome.hostFolder, "/tmp/" + marker, "/" + marker}) {
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << path;
  }
  EXPECT_NE(::access("/Library", F_OK), 0);
  EXPECT_FALSE(hostRuns("4242.4242"));
  EXPECT_FALSE(hostRuns("4343.4343"));
}

// The check every record the tool writes goes through must find what a fleet's reader would trip
// on; where the build found no Python it passes everything, and this test says it was skipped.
TEST(ReadByPlistlib, FindsWhatNoRecordMayHold) {
  if (!PlistlibReadsRecords()) GTEST_SKIP() << "the build found no Python";
  const RecordEntries record = {
      {"Version", PlistString("25")},
      {"Mode", PlistString("heal")},
      {"LastRunStart", PlistDate("2026-12-18T03:08:31Z")},
      {"LastRunEnd", PlistDate("2026-12-18T03:08:40Z")},
      {"LastExitStatus", PlistInteger(0)},
      {"MDMClientRestarted", PlistBoolean(false)},
      {"SoftwareUpdateDaemonRestarted", PlistBoolean(false)},
  };
  EXPECT_TRUE(ReadByPlistlib(RecordBytes(record)));
  const struct {
    const char* what;
    std::string key;
    std::optional<std::string> value;  // nothing: the key is left out
  } cases[] = {
      {"a count as a text", "MDMClientStuckRuns", PlistString("3")},
      {"a fact as an integer", "MDMClientStuck", PlistInteger(1)},
      {"an empty text", "LastError", PlistString("")},
      {"a mode of no heal", "Mode", PlistString("diagnose")},
      {"kickstarts out of order", "MDMKickstarts",
       PlistDates({"2026-12-18T03:08:31Z", "2026-12-17T03:08:31Z"})},
      {"a key of no record", "Other", PlistBoolean(true)},
      {"a key every record holds left out", "LastRunEnd", std::nullopt},
  };
  for (const auto& c : cases) {
    RecordEntries bad = record;
    if (c.value) {
      bad[c.key] = *c.value;
    } else {
      bad.erase(c.key);
    }
    EXPECT_FALSE(ReadByPlistlib(RecordBytes(bad))) << c.what;
  }
  EXPECT_FALSE(ReadByPlistlib("<plist><dict>")) << "a damaged record";
}

}  // namespace
}  // namespace kelvarin::sim
