// The built tool, run as a user runs it: arguments in, standard output, standard error and exit
// status out.
#include "cli/entry.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "cli/usage.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_collaborators.hpp"
#include "fakes/fake_command_runner.hpp"
#include "fakes/log_capture.hpp"
#include "fakes/output_capture.hpp"

extern char** environ;

namespace kelvarin {
namespace {

constexpr char kProgram[] = "mdm-kelvarin";

struct Run {
  std::string out, err;
  int status = -1;
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

int tempFile() {
  char path[] = "/tmp/kelvarin-entry-XXXXXX";
  const int fd = mkstemp(path);
  unlink(path);
  return fd;
}

// Runs the tool with argument 0 set to "mdm-kelvarin" and the given arguments.
Run runTool(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(kProgram)};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int out = tempFile(), err = tempFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  Run run;
  pid_t pid;
  if (posix_spawn(&pid, KELVARIN_BINARY, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = readAll(out);
  run.err = readAll(err);
  close(out);
  close(err);
  return run;
}

// Replaces each log line's "YYYY/MM/DD HH:MM:SS " header with "HEADER ".
std::string withoutHeaders(const std::string& text) {
  static constexpr char kShape[] = "dddd/dd/dd dd:dd:dd ";
  const auto headerAt = [&](std::size_t at) {
    if (text.size() - at < sizeof kShape - 1) return false;
    for (std::size_t i = 0; i < sizeof kShape - 1; ++i) {
      const bool digit = std::isdigit(static_cast<unsigned char>(text[at + i])) != 0;
      if (kShape[i] == 'd' ? !digit : text[at + i] != kShape[i]) return false;
    }
    return true;
  };
  std::string result;
  for (std::size_t at = 0; at < text.size();) {
    if (headerAt(at)) {
      result += "HEADER ";
      at += sizeof kShape - 1;
    }
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    result.append(text, at, end - at);
    at = end;
  }
  return result;
}

struct Case {
  std::vector<std::string> args;
  std::string out, err;
  int status;
};

void expectRuns(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const Run run = runTool(c.args);
    const std::string args = ::testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << args;
    EXPECT_EQ(withoutHeaders(run.err), c.err) << args;
    EXPECT_EQ(run.status, c.status) << args;
  }
}

TEST(Entry, AnswersTheCommandLineWithItsTextsAndStatuses) {
  const std::string usage = UsageText(kProgram);
  expectRuns({
      {{}, "", usage, 1},
      {{"-h"}, "", usage, 0},
      {{"-h", "-undefined"}, "", usage, 0},
      {{"-help"}, "", usage, 0},
      {{"--help", "-version", "-diagnose"}, "", usage, 0},
      {{"-help", "-undefined"}, "", "flag provided but not defined: -undefined\n" + usage, 2},
      {{"-version"}, "25\n", "", 0},
      {{"-version", "-diagnose"}, "25\n", "", 0},
      {{"-heal=yes"}, "", "invalid boolean value \"yes\" for -heal: parse error\n" + usage, 2},
      {{"-heal="}, "", "invalid boolean value \"\" for -heal: parse error\n" + usage, 2},
      {{"---heal"}, "", "bad flag syntax: ---heal\n" + usage, 2},
      {{"-=x"}, "", "bad flag syntax: -=x\n" + usage, 2},
      {{"-heal=false"}, "", usage, 1},
      {{"x", "-heal"}, "", usage, 1},
      {{"--", "-heal"}, "", usage, 1},
  });
}

TEST(Entry, DiagnoseFailsWithTheWholeErrorChainWhereTheProfilesToolIsMissing) {
  if (access("/usr/bin/profiles", F_OK) == 0) GTEST_SKIP() << "/usr/bin/profiles exists here";
  const std::string failed =
      "HEADER error diagnosing: error checking if device is mdm enrolled: error running command "
      "to check mdm enrollment status: error running command: fork/exec /usr/bin/profiles: no "
      "such file or directory\n";
  // Diagnose wins over the heal flags.
  expectRuns({
      {{"-diagnose"}, "", failed, 1},
      {{"-heal", "-diagnose"}, "", failed, 1},
      {{"-diagnose", "--force-heal"}, "", failed, 1},
  });
}

TEST(Entry, HealFailsWithTheWholeErrorChainWhereTheMacsToolsAreMissing) {
  if (access("/usr/bin/profiles", F_OK) == 0) GTEST_SKIP() << "/usr/bin/profiles exists here";
  const std::string healing =
      "HEADER error healing: error running diagnostics: error checking if device is mdm enrolled: "
      "error running command to check mdm enrollment status: error running command: fork/exec "
      "/usr/bin/profiles: no such file or directory\n";
  // A forced heal skips the diagnosis and stops at the OS version, before anything is written.
  const std::string forced =
      "HEADER error healing: error retrieving device current OS version: error running command: "
      "fork/exec /usr/bin/sw_vers: no such file or directory\n";
  expectRuns({
      {{"-heal"}, "", healing, 1},
      {{"--heal", "x"}, "", healing, 1},
      {{"-heal=1"}, "", healing, 1},
      {{"-force-heal"}, "", forced, 1},
      {{"-heal", "-force-heal"}, "", forced, 1},
  });
}

// A successful diagnosis or heal needs the Mac's own tools, so the mode choice is run in-process
// here, with the doctor's collaborators faked.
struct FakeMac {
  testing::FakeDiagnostics diagnostics;
  testing::FakeCommandRunner runner;
  testing::FakeStateProvider state;
  testing::FakeVersionManager versions;
  testing::FakeSystemDiagnostics capture;
  testing::FakeClock clock;
  testing::Journal journal;
  FakeMac() {
    diagnostics.results = {true, false, false, true};
    diagnostics.journal = &journal;
    state.journal = &journal;
    versions.order = 1;
  }
  int run(const Flags& flags) {
    const Doctor doctor(flags.ForceHeal, diagnostics, runner, state, versions, capture, clock);
    const Context ctx;
    return RunMode(ctx, flags, doctor, kProgram);
  }
};

TEST(Entry, DiagnoseWinsOverHealAndOnlyDiagnoses) {
  for (const auto& flags : {Flags{.Diagnose = true}, Flags{.Diagnose = true, .Heal = true},
                            Flags{.Diagnose = true, .ForceHeal = true}}) {
    FakeMac mac;
    testing::LogCapture log;
    testing::OutputCapture standardOutput(STDOUT_FILENO);
    EXPECT_EQ(mac.run(flags), 0);
    EXPECT_EQ(mac.journal, std::vector<std::string>{"diagnose"});
    EXPECT_EQ(standardOutput.Text(),
              "MDMEnrolled: true\nMDMIdentityError: false\nMDMClientStuck: true\n"
              "MDMSoftwareUpdatesStuck: false\n");
    EXPECT_TRUE(log.standardError.empty());
  }
}

TEST(Entry, HealFlagsConsultTheDoctorAndForceHealSkipsTheDiagnosis) {
  struct Case {
    Flags flags;
    std::vector<std::string> journal;
  } cases[] = {
      {Flags{.Heal = true}, {"diagnose", "load state", "save state"}},
      {Flags{.ForceHeal = true}, {"load state", "save state"}},
      {Flags{.Heal = true, .ForceHeal = true}, {"load state", "save state"}},
  };
  for (const auto& c : cases) {
    FakeMac mac;
    testing::LogCapture log;
    testing::OutputCapture standardOutput(STDOUT_FILENO);
    EXPECT_EQ(mac.run(c.flags), 0);
    EXPECT_EQ(mac.journal, c.journal);
    EXPECT_NE(standardOutput.Text().find("LastMDMKickstart: "), std::string::npos);
  }
}

TEST(Entry, FailedHealLogsItsErrorAndEndsWithStatusOne) {
  FakeMac mac;
  mac.state.loadErr = Error::New("error reading state file :read /x: is a directory");
  testing::LogCapture log;
  testing::OutputCapture standardOutput(STDOUT_FILENO);
  EXPECT_EQ(mac.run(Flags{.Heal = true}), 1);
  EXPECT_EQ(standardOutput.Text(), "");
  const std::string message =
      "error healing: error loading state: error reading state file :read /x: is a directory";
  EXPECT_EQ(log.standardError, std::vector<std::string>{"HEADER " + message + "\n"});
  EXPECT_EQ(log.systemLog, (std::vector<std::pair<int, std::string>>{{5, message}}));
}

}  // namespace
}  // namespace kelvarin
