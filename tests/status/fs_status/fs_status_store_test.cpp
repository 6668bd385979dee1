// The record's file in a temporary folder: what a save leaves whatever stood there, and why a
// load gives no record. The whole binary's handling of each bad record is in
// tests/system/status_test.cpp.
#include "status/fs_status/fs_status_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fs/file_system.hpp"
#include "status/fs_status/status_plist.hpp"
#include "support/temp_dir.hpp"

namespace kelvarin {
namespace {

class FSStatusStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "files of root's need root to make";
    ASSERT_EQ(::chmod(tmp_.Path().c_str(), 0755), 0);
  }
  static struct stat info(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
  }

  testing::TempDir tmp_;
  const std::string folder_ = tmp_.Path("data/");
  const std::string path_ = folder_ + "status.plist";
  const FSStatusStore store_{folder_, "status.plist"};
};

TEST_F(FSStatusStoreTest, SavesARegularFileOfMode0644WhateverStoodThere) {
  StatusRecord record;
  record.Mode = "heal";
  record.LastExitStatus = 0;
  const std::string file = EncodeStatusRecord(record).value;
  const std::string target = tmp_.Path("target");
  // The record is 0644 whatever the file-creation mask; a folder the save makes is 0755 under the
  // mask launchd gives a daemon (022).
  const struct {
    const char* what;
    std::function<void()> before;
    mode_t umask = 077;
  } cases[] = {
      {"no folder yet", [] {}, 022},
      {"an old record others may write",
       [&] {
         tmp_.MakeDir("data");
         tmp_.WriteFile("data/status.plist", "old");
         ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
       }},
      {"a symbolic link, which is replaced, not followed",
       [&] {
         tmp_.MakeDir("data");
         tmp_.WriteFile("target", "target");
         ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    std::filesystem::remove(target);
    c.before();
    const mode_t mask = ::umask(c.umask);
    const Error err = store_.Save(record);
    ::umask(mask);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(ReadFile(path_).value, file);
    EXPECT_TRUE(S_ISREG(info(path_).st_mode));
    EXPECT_EQ(info(path_).st_mode & 07777, 0644u);
    if (c.umask == 022) {
      EXPECT_EQ(info(folder_).st_mode & 07777, 0755u);
    }
    if (std::filesystem::exists(target)) {
      EXPECT_EQ(ReadFile(target).value, "target");
    }
    auto [read, readErr] = store_.Load();
    ASSERT_FALSE(readErr) << readErr.Message();
    EXPECT_EQ(EncodeStatusRecord(read.Record).value, file);
  }
}

TEST_F(FSStatusStoreTest, SaysWhyThereIsNoRecordToRead) {
  auto [none, err] = store_.Load();
  EXPECT_TRUE(err.IsNotExist()) << err.Message();

  tmp_.MakeDir("data");
  const struct {
    const char* what;
    std::string content;
    mode_t mode;
    std::string message;
  } cases[] = {
      {"others may write it", "{}", 0664,
       "refusing " + path_ + ": writable by group or others (mode 0664)"},
      {"larger than a property list may be", std::string(1048577, ' '), 0644,
       "read " + path_ + ": file too large"},
      {"damaged", "<plist><dict>", 0644,
       "decode " + path_ +
           ": plist: error parsing XML property list: no element found at line 1, column 13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tmp_.WriteFile("data/status.plist", c.content);
    ASSERT_EQ(::chmod(path_.c_str(), c.mode), 0);
    EXPECT_EQ(store_.Load().err.Message(), c.message);
  }

  // A save that cannot be made leaves what stood there.
  std::filesystem::remove(path_);
  tmp_.MakeDir("data/status.plist");
  EXPECT_EQ(store_.Save(StatusRecord{}).Message(), "rename " + path_ + ": is a directory");
  EXPECT_EQ(store_.Load().err.Message(), "refusing " + path_ + ": not a regular file");
  const FSStatusStore inFile{tmp_.Path("data/status.plist/x/"), "status.plist"};
  tmp_.WriteFile("data/status.plist/x", "a file");
  EXPECT_EQ(inFile.Save(StatusRecord{}).Message(),
            "mkdir " + tmp_.Path("data/status.plist/x") + ": file exists");
  EXPECT_EQ(ReadFile(tmp_.Path("data/status.plist/x")).value, "a file");
}

}  // namespace
}  // namespace kelvarin
