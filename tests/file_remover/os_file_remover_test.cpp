#include "file_remover/os_file_remover.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace kelvarin {
namespace {

using testing::TempDir;

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

TEST(OsFileRemover, RemovesAFileALinkOrAnEmptyFolder) {
  const TempDir tmp;
  tmp.WriteFile("file");
  tmp.MakeDir("empty");
  tmp.WriteFile("target");
  ASSERT_EQ(::symlink(tmp.Path("target").c_str(), tmp.Path("link").c_str()), 0);
  for (const char* name : {"file", "empty", "link"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(OsFileRemover().Remove(tmp.Path(name)));
    EXPECT_FALSE(exists(tmp.Path(name)));
  }
  EXPECT_TRUE(exists(tmp.Path("target")));
}

TEST(OsFileRemover, LeavesWhatItCannotRemove) {
  const TempDir tmp;
  tmp.MakeDir("full");
  tmp.WriteFile("full/inside");
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {{"full", "directory not empty"}, {"missing", "no such file or directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OsFileRemover().Remove(tmp.Path(c.name)).Message(),
              "remove " + tmp.Path(c.name) + ": " + c.reason);
  }
  EXPECT_TRUE(exists(tmp.Path("full/inside")));
}

// A symbolic link that leads nowhere is no file to stat or access, but when it cannot be removed
// (here its folder is immutable, which not even root may change) it stays and is reported.
TEST(OsFileRemover, ReportsALinkToNowhereThatStays) {
  const TempDir tmp;
  tmp.MakeDir("fixed");
  const std::string link = tmp.Path("fixed/link");
  ASSERT_EQ(::symlink(tmp.Path("nowhere").c_str(), link.c_str()), 0);
  if (!testing::SetImmutable(tmp.Path("fixed"), true)) {
    GTEST_SKIP() << "no immutable flag here (it needs root and a file system that has it)";
  }
  const Error err = OsFileRemover().Remove(link);
  testing::SetImmutable(tmp.Path("fixed"), false);
  EXPECT_EQ(err.Message(), "remove " + link + ": operation not permitted");
  struct stat st {};
  EXPECT_EQ(::lstat(link.c_str(), &st), 0);
}

}  // namespace
}  // namespace kelvarin
