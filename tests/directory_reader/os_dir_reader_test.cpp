#include "directory_reader/os_dir_reader.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>
#include <vector>

#include "support/next_definition.hpp"
#include "support/temp_dir.hpp"

// On Linux only: on macOS on x86_64 the tool's readdir is the symbol readdir$INODE64, which a
// definition named readdir would not replace (support/next_definition.hpp).
#ifdef __linux__
namespace kelvarin {
namespace {
// While not 0, every readdir of this process fails with this error number.
int readdirFault = 0;
}  // namespace
}  // namespace kelvarin

// This program's own readdir, which the tool's calls reach in this test program: it fails as
// planted, or reads with the C library's.
extern "C" struct dirent* readdir(DIR* dirp) {
  if (kelvarin::readdirFault != 0) {
    errno = kelvarin::readdirFault;
    return nullptr;
  }
  static const auto real = kelvarin::testing::NextDefinition<decltype(::readdir)>("readdir");
  return real(dirp);
}
#endif

namespace kelvarin {
namespace {

using testing::TempDir;

TEST(OsDirReader, ListsEveryEntryByNameWithItsOwnModificationTime) {
  const TempDir tmp;
  tmp.WriteFile("b");
  tmp.WriteFile(".hidden");
  tmp.MakeDir("A-folder");
  tmp.WriteFile("A-folder/inside");
  ASSERT_EQ(::symlink(tmp.Path("b").c_str(), tmp.Path("link").c_str()), 0);
  tmp.SetModTime("b", 1700000000, 123456789);
  tmp.SetModTime(".hidden", 5, 1);
  tmp.SetModTime("A-folder", 0, 0);
  tmp.SetModTime("link", -100, 999999999);  // the link's own time, not its target's

  auto [entries, err] = OsDirReader().ReadDir(tmp.Path());
  ASSERT_FALSE(err) << err.Message();
  std::vector<std::tuple<std::string, std::int64_t, std::int32_t>> got;
  for (const DirEntry& entry : entries) {
    auto [info, infoErr] = entry.Info();
    ASSERT_FALSE(infoErr) << infoErr.Message();
    got.emplace_back(entry.Name, info.ModTime.UnixSeconds(), info.ModTime.Nanosecond());
  }
  EXPECT_EQ(got, (decltype(got){{".hidden", 5, 1},
                                {"A-folder", 0, 0},
                                {"b", 1700000000, 123456789},
                                {"link", -100, 999999999}}));
}

TEST(OsDirReader, EmptyFolderHasNoEntries) {
  const TempDir tmp;
  // The end of a listing is told from a failure by readdir's own errno, not one left from before.
  errno = EIO;
  auto [entries, err] = OsDirReader().ReadDir(tmp.Path());
  EXPECT_FALSE(err);
  EXPECT_TRUE(entries.empty());
}

TEST(OsDirReader, FolderThatCannotBeOpened) {
  const TempDir tmp;
  tmp.WriteFile("file");
  const Error missing = OsDirReader().ReadDir(tmp.Path("missing")).err;
  EXPECT_EQ(missing.Message(), "open " + tmp.Path("missing") + ": no such file or directory");
  EXPECT_TRUE(missing.IsNotExist());

  // Something else in the folder's place, a FIFO that no one writes to among them.
  ASSERT_EQ(::mkfifo(tmp.Path("fifo").c_str(), 0755), 0);
  testing::MakeSocket(tmp.Path("socket"));
  for (const char* name : {"file", "fifo", "socket"}) {
    const Error other = OsDirReader().ReadDir(tmp.Path(name)).err;
    EXPECT_EQ(other.Message(), "open " + tmp.Path(name) + ": not a directory");
    EXPECT_FALSE(other.IsNotExist());
  }
}

// A listing that the system breaks off (an I/O error of the disk) is an error, not a short list.
TEST(OsDirReader, AListingBrokenOffIsAnError) {
#ifndef __linux__
  GTEST_SKIP() << "the error is planted on Linux only";
#else
  const TempDir tmp;
  tmp.WriteFile("kept");
  readdirFault = EIO;
  auto [entries, err] = OsDirReader().ReadDir(tmp.Path());
  readdirFault = 0;
  EXPECT_EQ(err.Message(), "readdir " + tmp.Path() + ": input/output error");
  EXPECT_TRUE(entries.empty());
#endif
}

TEST(OsDirReader, InformationOfAVanishedEntryFails) {
  const TempDir tmp;
  tmp.WriteFile("gone");
  auto [entries, err] = OsDirReader().ReadDir(tmp.Path());
  ASSERT_FALSE(err);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(::unlink(tmp.Path("gone").c_str()), 0);
  EXPECT_EQ(entries[0].Info().err.Message(),
            "lstat " + tmp.Path("gone") + ": no such file or directory");
}

}  // namespace
}  // namespace kelvarin
