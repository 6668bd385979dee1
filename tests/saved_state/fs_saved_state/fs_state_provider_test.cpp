#include "saved_state/fs_saved_state/fs_state_provider.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fs/file_system.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;
using testing::kCET;
using testing::ScopedTimeZone;

constexpr const char* kZeroFile =
    R"({"last_mdm_kickstart":"0001-01-01T00:00:00Z","last_software_update_kickstart":"0001-01-01T00:00:00Z"})";

unsigned permissions(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Runs fn in a child process that has given up root's privileges (root ignores permission bits)
// and hands back the text fn returned.
std::string runUnprivileged(const std::function<std::string()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(2);
    }
    const std::string out = fn();
    if (write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return out;
}

class FSStateProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(dir_.c_str(), 0755);  // the unprivileged child must reach into it
    oldUmask_ = umask(022);
  }
  void TearDown() override { umask(oldUmask_); }

  testing::TempDir tmp_;
  const std::string dir_ = tmp_.Path();
  mode_t oldUmask_ = 0;
  Context ctx_;
  ScopedTimeZone tz_{kCET};
};

TEST_F(FSStateProviderTest, AMissingFileOrFolderIsTheZeroState) {
  for (const auto& folder : {dir_ + "/", dir_ + "/missing/folder/"}) {
    auto [state, err] = FSStateProvider(folder, "state.json").LoadState(ctx_);
    EXPECT_FALSE(err) << err.Message();
    EXPECT_TRUE(state.LastMDMKickstart.IsZero());
    EXPECT_TRUE(state.LastSoftwareUpdateKickstart.IsZero());
  }
}

TEST_F(FSStateProviderTest, SavesIntoNewFoldersAndReadsBackEqual) {
  const std::string folder = dir_ + "/a/b/";
  const FSStateProvider provider(folder, "state.json");
  ASSERT_FALSE(provider.SaveState(ctx_, State{}));
  EXPECT_EQ(ReadFile(folder + "state.json").value, kZeroFile);
  EXPECT_EQ(permissions(dir_ + "/a"), 0755u);
  EXPECT_EQ(permissions(folder), 0755u);

  State state;
  state.LastMDMKickstart = SystemClock().Now();
  state.LastSoftwareUpdateKickstart = Time::ParseRFC3339("2024-03-05T14:07:09.500+05:30").value;
  // The save replaces the file whole (fs/file_system), and so removes what an earlier run's save
  // left.
  const std::string leftover = "a/b/.state.json.tmp-" + std::to_string(getpid()) + "-1";
  tmp_.WriteFile(leftover, "{");
  tmp_.SetModTime(leftover, 86400);
  ASSERT_FALSE(provider.SaveState(ctx_, state));
  EXPECT_EQ(tmp_.Entries("a/b"), std::vector<std::string>{"state.json"});

  auto [back, err] = provider.LoadState(ctx_);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(back.LastMDMKickstart.Equal(state.LastMDMKickstart));
  EXPECT_EQ(back.LastMDMKickstart.zone(), Zone::Local());
  EXPECT_EQ(back.LastSoftwareUpdateKickstart.String(), "2024-03-05 14:07:09.5 +0530 +0530");
  EXPECT_NE(ReadFile(folder + "state.json").value.find("\"2024-03-05T14:07:09.5+05:30\""),
            std::string::npos);
}

TEST_F(FSStateProviderTest, JoinsFolderAndFileAsTheyStand) {
  ASSERT_FALSE(FSStateProvider(dir_ + "/x", "state.json").SaveState(ctx_, State{}));
  EXPECT_EQ(ReadFile(dir_ + "/xstate.json").value, kZeroFile);
  EXPECT_TRUE(fs::is_directory(dir_ + "/x"));
  EXPECT_TRUE(fs::is_empty(dir_ + "/x"));
}

TEST_F(FSStateProviderTest, LoadFailuresGiveTheZeroStateAndTheirMessage) {
  tmp_.WriteFile("file", "x");
  tmp_.MakeDir("folder.json");
  tmp_.WriteFile("empty.json", "");
  tmp_.WriteFile("bad.json", R"({"last_mdm_kickstart":5})");
  tmp_.WriteFile("good.json", R"({"last_mdm_kickstart":"2024-03-05T13:07:09Z"})");
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0755), 0);
  testing::MakeSocket(dir_ + "/socket");
  struct Case {
    std::string folder, file, message;
  } cases[] = {
      // Something other than a folder in the folder's place.
      {dir_ + "/file/", "state.json",
       "error reading state file :open " + dir_ + "/file/state.json: not a directory"},
      {dir_ + "/fifo/", "state.json",
       "error reading state file :open " + dir_ + "/fifo/state.json: not a directory"},
      {dir_ + "/socket/", "state.json",
       "error reading state file :open " + dir_ + "/socket/state.json: not a directory"},
      {dir_ + "/", "folder.json",
       "error reading state file :read " + dir_ + "/folder.json: is a directory"},
      {dir_ + "/", "empty.json", "error json decoding state file: unexpected end of JSON input"},
      {dir_ + "/", "bad.json",
       "error json decoding state file: member \"last_mdm_kickstart\": want a string holding an "
       "RFC 3339 time, not a number"},
  };
  for (const auto& c : cases) {
    auto [state, err] = FSStateProvider(c.folder, c.file).LoadState(ctx_);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_TRUE(state.LastMDMKickstart.IsZero());
  }

  chmod((dir_ + "/good.json").c_str(), 0);
  EXPECT_EQ(runUnprivileged([&] {
              return FSStateProvider(dir_ + "/", "good.json").LoadState(ctx_).err.Message();
            }),
            "error reading state file :open " + dir_ + "/good.json: permission denied");
}

TEST_F(FSStateProviderTest, SaveFailuresLeaveTheFileAsItWas) {
  tmp_.WriteFile("file", "x");
  tmp_.MakeDir("folder.json");
  tmp_.MakeDir("folder.json/inside");
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0755), 0);
  testing::MakeSocket(dir_ + "/socket");
  State farFuture;
  farFuture.LastMDMKickstart = Time::FromUnix(253402300800, 0, Zone::UTC());
  struct Case {
    std::string folder, file;
    State state;
    std::string message;
  } cases[] = {
      {dir_ + "/file/sub/",
       "state.json",
       {},
       "error creatings state folder: mkdir " + dir_ + "/file: file exists"},
      {dir_ + "/fifo/",
       "state.json",
       {},
       "error creatings state folder: mkdir " + dir_ + "/fifo: file exists"},
      {dir_ + "/socket/",
       "state.json",
       {},
       "error creatings state folder: mkdir " + dir_ + "/socket: file exists"},
      {dir_ + "/",
       "folder.json",
       {},
       "error saving state: rename " + dir_ + "/folder.json: is a directory"},
      {dir_ + "/", "file", farFuture,
       "error saving state: cannot write 10000-01-01 00:00:00 +0000 UTC: its year lies outside 0 "
       "to 9999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FSStateProvider(c.folder, c.file).SaveState(ctx_, c.state).Message(), c.message);
  }
  EXPECT_EQ(ReadFile(dir_ + "/file").value, "x");
  EXPECT_EQ(tmp_.Entries(), (std::vector<std::string>{"fifo", "file", "folder.json", "socket"}));

  const std::string folder = dir_ + "/locked/";
  tmp_.MakeDir("locked");
  tmp_.WriteFile("locked/state.json", "old");
  chmod(folder.c_str(), 0555);
  EXPECT_EQ(runUnprivileged([&] {
              return FSStateProvider(folder, "state.json").SaveState(ctx_, State{}).Message();
            }),
            "error saving state: open " + folder + "state.json: permission denied");
  EXPECT_EQ(ReadFile(folder + "state.json").value, "old");
}

}  // namespace
}  // namespace kelvarin
