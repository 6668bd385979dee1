#include "base/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fakes/temp_dir.hpp"

namespace kelvarin {
namespace {

using testing::TempDir;

TEST(MakeDirAll, MakesEveryMissingFolderWithTheGivenBits) {
  const mode_t saved = ::umask(022);
  const TempDir tmp;
  tmp.MakeDir("existing");
  ASSERT_EQ(::symlink(tmp.Path("existing").c_str(), tmp.Path("link").c_str()), 0);
  for (const char* relative : {"a/b/c", "a/b/c", "existing", "link/d", "e//f/"}) {
    SCOPED_TRACE(relative);
    EXPECT_FALSE(MakeDirAll(tmp.Path(relative), 0755));
    struct stat st {};
    ASSERT_EQ(::stat(tmp.Path(relative).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
  struct stat st {};
  ASSERT_EQ(::stat(tmp.Path("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ::umask(saved);
}

TEST(MakeDirAll, NamesThePathWhereSomethingElseStands) {
  const TempDir tmp;
  tmp.WriteFile("file");
  ASSERT_EQ(::symlink(tmp.Path("nowhere").c_str(), tmp.Path("dangling").c_str()), 0);
  struct Case {
    const char* path;
    const char* blocked;
  } cases[] = {{"file", "file"}, {"file/sub/deeper", "file"}, {"dangling", "dangling"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Error err = MakeDirAll(tmp.Path(c.path), 0755);
    EXPECT_EQ(err.Message(), "mkdir " + tmp.Path(c.blocked) + ": file exists");
    EXPECT_FALSE(err.IsNotExist());
  }
}

TEST(WriteAll, WritesEverythingOrNamesTheTargetAndTheReason) {
  const TempDir tmp;
  tmp.WriteFile("file", "old");
  const int readOnly = ::open(tmp.Path("file").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  EXPECT_EQ(WriteAll(readOnly, "new", "standard output").Message(),
            "write standard output: bad file descriptor");
  ::close(readOnly);

  const std::string data(1 << 20, 'x');
  const int writable = ::open(tmp.Path("file").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(writable, 0);
  EXPECT_FALSE(WriteAll(writable, data, tmp.Path("file")));
  ::close(writable);
  EXPECT_EQ(ReadFile(tmp.Path("file")).value, data);
}

}  // namespace
}  // namespace kelvarin
