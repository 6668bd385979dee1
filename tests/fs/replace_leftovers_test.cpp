#include "fs/replace_leftovers.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "fs/file_system.hpp"
#include "fs/path.hpp"
#include "support/temp_dir.hpp"

namespace kelvarin {
namespace {

using testing::TempDir;

// A process that has ended: the number of a child that was reaped.
pid_t endedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

TEST(RemoveReplaceLeftovers, RemovesOnlyOlderFilesOfItsOwnNamingWhoseRunHasEnded) {
  const TempDir tmp;
  const std::time_t now = std::time(nullptr);
  const std::string ended = std::to_string(endedProcess());
  const std::string running = std::to_string(getppid());
  const std::string self = std::to_string(getpid());
  tmp.WriteFile("state.json", "{}");
  tmp.WriteFile("elsewhere", "target");
  tmp.SetModTime("elsewhere", now - 3600);

  const std::string largest =
      ReplaceSiblingPath(tmp.Path("state.json"), std::stoi(ended), UINT_MAX);
  ASSERT_EQ(largest, tmp.Path(".state.json.tmp-" + ended + "-4294967295"));
  const std::vector<std::string> removed = {
      ".state.json.tmp-" + ended + "-7",
      ".state.json.tmp-" + self + "-1",  // an earlier run's: this one has none yet
      ".state.json.tmp-2147483647-1",    // the largest process number, not running
      NameOf(largest),                   // as ReplaceFile names them
  };
  const std::vector<std::string> kept = {
      ".state.json.tmp-" + running + "-9",  // a run still going
      ".other.json.tmp-" + ended + "-1",
      "state.json.tmp-" + ended + "-1",
      "_state.json.tmp-" + ended + "-1",  // the pattern after a first character that is no dot
      ".state.json.tmp-" + ended,
      ".state.json.tmp-" + ended + "-",
      ".state.json.tmp--" + ended + "-1",
      ".state.json.tmp-" + ended + "-1.bak",
      ".state.json.tmp-" + ended + "-x",
      ".state.json.tmp-0-1",  // 0 would name this process group
      ".state.json.tmp-99999999999-1",
      ".state.json.tmp-2147483648-1",               // one more than any process number
      ".state.json.tmp-" + ended + "-00000000001",  // 11 digits
      ".state.json.tmp-" + ended + "-123456789012345678901",
      ".state.json.tmp-" + ended + "-18446744073709551617",  // 2^64 + 1: no counter of ours
      ".state.json.tmp-" + ended + "-4294967296",
      ".state.jsonx.tmp-" + ended + "-1",
  };
  for (const auto& name : removed) tmp.WriteFile(name, "{");
  for (const auto& name : kept) tmp.WriteFile(name, "{");
  for (const auto& name : removed) tmp.SetModTime(name, now - 3600);
  for (const auto& name : kept) tmp.SetModTime(name, now - 3600);
  // A file modified since `before`, a symbolic link and a folder of the right names.
  const std::string fresh = ".state.json.tmp-" + ended + "-8";
  const std::string link = ".state.json.tmp-" + ended + "-3";
  const std::string folder = ".state.json.tmp-" + ended + "-4";
  tmp.WriteFile(fresh, "{");
  ASSERT_EQ(symlink(tmp.Path("elsewhere").c_str(), tmp.Path(link).c_str()), 0);
  tmp.SetModTime(link, now - 3600);
  tmp.MakeDir(folder);
  tmp.SetModTime(folder, now - 3600);
  // And one modified just when `before` is: not before it.
  const std::string atBefore = ".state.json.tmp-" + ended + "-5";
  tmp.WriteFile(atBefore, "{");
  tmp.SetModTime(atBefore, now - 60);

  RemoveReplaceLeftovers(tmp.Path("state.json"), Time::FromUnix(now - 60, 0, Zone::UTC()));

  std::vector<std::string> left = kept;
  left.insert(left.end(), {"state.json", "elsewhere", fresh, link, folder, atBefore});
  std::sort(left.begin(), left.end());
  EXPECT_EQ(tmp.Entries(), left);

  // A path in a folder that is missing, or in none, removes nothing and fails nothing.
  RemoveReplaceLeftovers(tmp.Path("missing/state.json"), Time::FromUnix(now, 0, Zone::UTC()));
  RemoveReplaceLeftovers("state.json", Time::FromUnix(now, 0, Zone::UTC()));
  EXPECT_EQ(tmp.Entries(), left);
}

TEST(ReplaceFile, RemovesLeftoversOfRunsBeforeThisOne) {
  const TempDir tmp;
  const std::string leftover = ".state.json.tmp-" + std::to_string(endedProcess()) + "-1";
  tmp.WriteFile(leftover, "{\"last_mdm");
  tmp.SetModTime(leftover, 86400);  // long before this run began
  const std::string fresh = ".state.json.tmp-" + std::to_string(endedProcess()) + "-2";
  tmp.WriteFile(fresh, "{\"last_mdm");
  // A file's time comes from the kernel's coarse clock, which may lag this run's start by a
  // tick: set it plainly after the start.
  tmp.SetModTime(fresh, std::time(nullptr) + 60);
  ASSERT_FALSE(ReplaceFile(tmp.Path("state.json"), "{}"));
  EXPECT_EQ(tmp.Entries(), (std::vector<std::string>{fresh, "state.json"}));
}

}  // namespace
}  // namespace kelvarin
