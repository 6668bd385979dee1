#include "fs/root_owned_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace kelvarin {
namespace {

using testing::TempDir;

// What opening a socket fails with: Linux answers ENXIO, macOS EOPNOTSUPP.
#ifdef __APPLE__
constexpr int kOpenSocketErrno = EOPNOTSUPP;
#else
constexpr int kOpenSocketErrno = ENXIO;
#endif

// A folder "prefs" (0755) holding "domain.plist" (0644), both root's, then the case's change,
// and the file read (FILE unless the case says); FOLDER and FILE in the expected texts stand for
// their paths.
TEST(ReadRootOwnedFile, ReadsOnlyWhatNoOneButRootCanHaveWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of root's and of others need root to make";
  const auto chmodTo = [](const std::string& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  };
  const auto chownTo = [](const std::string& path, uid_t uid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, 0), 0) << path;
  };
  const auto replaceWithLink = [](const std::string& path, const std::string& target) {
    ASSERT_EQ(::rename(path.c_str(), target.c_str()), 0) << path;
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
  };
  const auto remove = [](const std::string& path) { std::filesystem::remove_all(path); };
  struct Case {
    std::string name;
    std::function<void(const std::string& folder, const std::string& file)> change;
    std::string want;  // the error, or "" when the content is read
    bool notExist = false;
    std::string read = "FILE";
  } cases[] = {
      {"root's alone", [](auto&, auto&) {}, ""},
      {"readable by root only", [&](auto&, auto& file) { chmodTo(file, 0600); }, ""},
      {"group other than root's",
       [&](auto&, auto& file) { ASSERT_EQ(::chown(file.c_str(), 0, 20), 0); }, ""},
      {"no file", [&](auto&, auto& file) { remove(file); }, "open FILE: no such file or directory",
       true},
      {"no folder", [&](auto& folder, auto&) { remove(folder); },
       "open FOLDER: no such file or directory", true},
      {"no file in a folder that others may write",
       [&](auto& folder, auto& file) {
         remove(file);
         chmodTo(folder, 0777);
       },
       "open FILE: no such file or directory", true},
      {"file others may write", [&](auto&, auto& file) { chmodTo(file, 0646); },
       "refusing FILE: writable by group or others (mode 0646)"},
      {"file its group may write", [&](auto&, auto& file) { chmodTo(file, 0664); },
       "refusing FILE: writable by group or others (mode 0664)"},
      {"file its group may write, with setgid", [&](auto&, auto& file) { chmodTo(file, 02664); },
       "refusing FILE: writable by group or others (mode 2664)"},
      // The set-ID and sticky bits give no one else a way to write.
      {"file and folder with setuid, setgid and sticky",
       [&](auto& folder, auto& file) {
         chmodTo(folder, 07755);
         chmodTo(file, 07644);
       },
       ""},
      {"file of another user", [&](auto&, auto& file) { chownTo(file, 501); },
       "refusing FILE: owned by uid 501, not by root"},
      {"folder others may write", [&](auto& folder, auto&) { chmodTo(folder, 01777); },
       "refusing FOLDER: writable by group or others (mode 1777)"},
      {"folder its group may write", [&](auto& folder, auto&) { chmodTo(folder, 0775); },
       "refusing FOLDER: writable by group or others (mode 0775)"},
      {"folder of another user", [&](auto& folder, auto&) { chownTo(folder, 501); },
       "refusing FOLDER: owned by uid 501, not by root"},
      {"file is a link to a file of root's",
       [&](auto& folder, auto& file) { replaceWithLink(file, folder + "/real.plist"); },
       "refusing FILE: a symbolic link"},
      {"folder is a link to a folder of root's",
       [&](auto& folder, auto&) { replaceWithLink(folder, folder + "-real"); },
       "refusing FOLDER: a symbolic link"},
      {"a loop of links in a folder above the file's",
       [&](auto& folder, auto&) { ASSERT_EQ(::symlink("loop", (folder + "/loop").c_str()), 0); },
       "open FOLDER/loop/sub: too many levels of symbolic links", false,
       "FOLDER/loop/sub/domain.plist"},
      {"file is a FIFO",
       [&](auto&, auto& file) {
         remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
       },
       "refusing FILE: not a regular file"},
      {"file is a folder",
       [&](auto&, auto& file) {
         remove(file);
         ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
       },
       "refusing FILE: not a regular file"},
      {"folder is a file",
       [&](auto& folder, auto&) {
         remove(folder);
         std::ofstream(folder) << "x";
       },
       "open FILE: not a directory"},
      // Opened without waiting for a writer, a FIFO is no folder to open the file in.
      {"folder is a FIFO",
       [&](auto& folder, auto&) {
         remove(folder);
         ASSERT_EQ(::mkfifo(folder.c_str(), 0755), 0);
       },
       "open FILE: not a directory"},
      {"folder is a socket",
       [&](auto& folder, auto&) {
         remove(folder);
         testing::MakeSocket(folder);
       },
       "open FOLDER: " + ErrnoReason(kOpenSocketErrno)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    tmp.MakeDir("prefs");
    tmp.WriteFile("prefs/domain.plist", "managed");
    const std::string folder = tmp.Path("prefs"), file = tmp.Path("prefs/domain.plist");
    chmodTo(folder, 0755);
    chmodTo(file, 0644);
    c.change(folder, file);
    std::string want = c.want, read = c.read;
    for (const auto& [name, path] : {std::pair{"FOLDER", folder}, std::pair{"FILE", file}}) {
      for (std::string* text : {&want, &read}) {
        const std::size_t at = text->find(name);
        if (at != std::string::npos) text->replace(at, std::string_view(name).size(), path);
      }
    }

    auto [content, err] = ReadRootOwnedFile(read, 100);
    EXPECT_EQ(err.Message(), want);
    EXPECT_EQ(err.IsNotExist(), c.notExist);
    EXPECT_EQ(content, err ? "" : "managed");
  }
}

TEST(ReadRootOwnedFile, RefusesAFileLargerThanTheLimit) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of root's needs root to make";
  TempDir tmp;
  tmp.WriteFile("settings.plist", "12345");
  ASSERT_EQ(::chmod(tmp.Path().c_str(), 0755), 0);
  EXPECT_EQ(ReadRootOwnedFile(tmp.Path("settings.plist"), 5).value, "12345");
  EXPECT_EQ(ReadRootOwnedFile(tmp.Path("settings.plist"), 4).err.Message(),
            "read " + tmp.Path("settings.plist") + ": file too large");
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The folder "support/captures" in a fresh folder, after the case's set-up; DIR and PARENT in
// the expected texts stand for the two paths. A parent that is made gets 0755 (under the umask
// 022), the folder 0700 whatever the umask.
TEST(MakePrivateFolder, LeavesAFolderOnlyItsUserMayEnterOrRefusesIt) {
  const bool root = ::geteuid() == 0;
  const auto makeBoth = [](const TempDir& tmp) {
    tmp.MakeDir("support");
    tmp.MakeDir("support/captures");
  };
  // The folder there before, with the mode given.
  const auto madeWithMode = [&](mode_t mode) {
    return [&makeBoth, mode](const TempDir& tmp, const std::string& dir) {
      makeBoth(tmp);
      ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
    };
  };
  struct Case {
    std::string name;
    std::function<void(const TempDir&, const std::string& dir)> setUp;
    std::string want;        // the error, or "" when the folder is left with mode 0700
    mode_t umask = 022;      // while MakePrivateFolder runs
    std::string keeps = {};  // a folder, relative, whose mode 0755 must stay as it was
    bool needsRoot = false;
  } cases[] = {
      {"missing, with its parent", [](auto&, auto&) {}, ""},
      {"missing, under a umask that shuts out even the owner",
       [](auto& tmp, auto&) { tmp.MakeDir("support"); }, "", 0777},
      {"made by an earlier version (0755)", [&](auto& tmp, auto&) { makeBoth(tmp); }, ""},
      {"open to all, setgid and sticky", madeWithMode(03777), ""},
      {"open to its group alone", madeWithMode(0770), ""},
      {"open to others alone", madeWithMode(0707), ""},
      {"the owner's bits only, with setuid, setgid and sticky", madeWithMode(07700), ""},
      {"a link to a folder",
       [](auto& tmp, auto& dir) {
         tmp.MakeDir("support");
         tmp.MakeDir("elsewhere");
         ASSERT_EQ(::symlink(tmp.Path("elsewhere").c_str(), dir.c_str()), 0);
       },
       "refusing DIR: a symbolic link", 022, "elsewhere"},
      {"a link to nowhere",
       [](auto& tmp, auto& dir) {
         tmp.MakeDir("support");
         ASSERT_EQ(::symlink(tmp.Path("nowhere").c_str(), dir.c_str()), 0);
       },
       "refusing DIR: a symbolic link"},
      {"a file",
       [](auto& tmp, auto&) {
         tmp.MakeDir("support");
         tmp.WriteFile("support/captures", "x");
       },
       "open DIR: not a directory"},
      {"a FIFO",
       [](auto& tmp, auto& dir) {
         tmp.MakeDir("support");
         ASSERT_EQ(::mkfifo(dir.c_str(), 0666), 0);
       },
       "open DIR: not a directory"},
      {"a file in the parent's place", [](auto& tmp, auto&) { tmp.WriteFile("support", "x"); },
       "mkdir PARENT: file exists"},
      {"a folder of another user",
       [&](auto& tmp, auto& dir) {
         makeBoth(tmp);
         ASSERT_EQ(::chown(dir.c_str(), 501, 20), 0);
       },
       "refusing DIR: owned by uid 501, not by root", 022, "support/captures", true},
  };
  const mode_t saved = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) continue;
    TempDir tmp;
    const std::string parent = tmp.Path("support"), dir = tmp.Path("support/captures");
    c.setUp(tmp, dir);
    std::string want = c.want;
    for (const auto& [name, path] : {std::pair{"PARENT", parent}, std::pair{"DIR", dir}}) {
      const std::size_t at = want.find(name);
      if (at != std::string::npos) want.replace(at, std::string_view(name).size(), path);
    }

    ::umask(c.umask);
    const Error err = MakePrivateFolder(dir);
    ::umask(022);

    EXPECT_EQ(err.Message(), want);
    if (want.empty()) {
      struct stat st {};
      ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0700u) << std::oct << (st.st_mode & 07777);
      EXPECT_EQ(st.st_uid, ::geteuid());
      EXPECT_EQ(modeOf(parent), 0755u) << std::oct << modeOf(parent);
    }
    if (!c.keeps.empty()) {
      EXPECT_EQ(modeOf(tmp.Path(c.keeps)), 0755u);
    }
  }
  ::umask(saved);
}

// What the system refuses to change (here the immutable flag, with which not even root may
// change a folder; a read-only volume answers the same way) fails the step that changes it, with
// that step's own reason: a folder whose mode cannot be set is refused, as it stays open to
// others, and one that is private already is left alone; a folder that cannot be made, in a
// parent that cannot be changed, is mkdir's failure and not that of the open after it.
TEST(MakePrivateFolder, AFolderTheSystemWillNotChangeFailsThatStep) {
  TempDir tmp;
  tmp.MakeDir("captures");
  tmp.MakeDir("fixed");
  ASSERT_EQ(::chmod(tmp.Path("captures").c_str(), 0755), 0);
  if (!testing::SetImmutable(tmp.Path("captures"), true)) {
    GTEST_SKIP() << "no immutable flag here (it needs root and a file system that has it)";
  }
  const Error err = MakePrivateFolder(tmp.Path("captures"));
  testing::SetImmutable(tmp.Path("captures"), false);
  EXPECT_EQ(err.Message(), "chmod " + tmp.Path("captures") + ": operation not permitted");
  EXPECT_EQ(modeOf(tmp.Path("captures")), 0755u);

  // A folder that is private already needs no change.
  tmp.MakeDir("private");
  ASSERT_EQ(::chmod(tmp.Path("private").c_str(), 0700), 0);
  ASSERT_TRUE(testing::SetImmutable(tmp.Path("private"), true));
  const Error privateErr = MakePrivateFolder(tmp.Path("private"));
  testing::SetImmutable(tmp.Path("private"), false);
  EXPECT_EQ(privateErr.Message(), "");

  ASSERT_TRUE(testing::SetImmutable(tmp.Path("fixed"), true));
  const Error madeErr = MakePrivateFolder(tmp.Path("fixed/captures"));
  testing::SetImmutable(tmp.Path("fixed"), false);
  EXPECT_EQ(madeErr.Message(), "mkdir " + tmp.Path("fixed/captures") + ": operation not permitted");
  EXPECT_FALSE(madeErr.IsNotExist());
  EXPECT_EQ(tmp.Entries("fixed"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvarin
