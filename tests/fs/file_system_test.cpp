#include "fs/file_system.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/ptrace.h>
#endif

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/next_definition.hpp"
#include "support/temp_dir.hpp"

namespace kelvarin {
namespace {

// One flush of this process: the path the descriptor leads to, what that file held then (nothing
// for a folder), and what the file being replaced held then.
struct Flush {
  std::string path;
  std::string content;
  std::string replaced;
};

std::ostream& operator<<(std::ostream& out, const Flush& flush) {
  return out << "{flush " << flush.path << " holding \"" << flush.content << "\", replaced file \""
             << flush.replaced << "\"}";
}

// While set, every flush of this process is recorded here, with what `flushWatched` held.
std::vector<Flush>* flushes = nullptr;
std::string flushWatched;

// What a flush does besides, while a test sets it: fail the flush of a file or of a folder with an
// error number, without flushing; stop the process once a file is flushed.
struct FlushFault {
  int fileErrno = 0;
  int folderErrno = 0;
  bool stopAfterFile = false;
};
FlushFault flushFault;

// While not 0, the next that many reads (writes) of this process fail with EINTR without calling
// the C library's, as when a signal arrives before the call has moved a byte.
int readInterruptions = 0;
int writeInterruptions = 0;
// While not 0, each write of this process writes at most that many bytes, as a write to a pipe
// or to a disk that is nearly full may.
std::size_t writeAtMost = 0;

// While set, the next `siblingsToTake` files that open is asked to make with O_EXCL are made
// first, holding kOtherWriters, as by another writer; every name asked for goes to
// `siblingsAskedFor`.
std::vector<std::string>* siblingsAskedFor = nullptr;
int siblingsToTake = 0;
constexpr char kOtherWriters[] = "another writer's";

// The path that the descriptor fd leads to.
std::string pathOf(int fd) {
  char target[4096] = {};
#ifdef __APPLE__
  if (fcntl(fd, F_GETPATH, target) != 0) return "";
  return target;
#else
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  return std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
#endif
}

bool isFolder(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// Flushes fd with `flush` (the C library's call) as a test has planted: fails it without
// flushing, or records it, flushes and stops the process after a file's flush.
template <class F>
int plantedFlush(int fd, const F& flush) {
  const bool folder = isFolder(fd);
  const int fail = folder ? flushFault.folderErrno : flushFault.fileErrno;
  if (fail != 0) {
    errno = fail;
    return -1;
  }
  if (flushes != nullptr) {
    Flush seen;
    seen.path = pathOf(fd);
    seen.content = ReadFile(seen.path).value;  // nothing for a folder
    seen.replaced = ReadFile(flushWatched).value;
    flushes->push_back(std::move(seen));
  }
  const int rc = flush();
  if (!folder && flushFault.stopAfterFile) raise(SIGSTOP);
  return rc;
}

}  // namespace
}  // namespace kelvarin

// This program's own open, which the tool's calls reach in this test program: it takes the
// names as planted, then opens with the C library's.
extern "C" int open(const char* file, int oflag, ...) {
  using kelvarin::siblingsAskedFor;
  static const auto real = kelvarin::testing::NextDefinition<decltype(::open)>("open");
  mode_t mode = 0;
  if ((oflag & O_CREAT) != 0) {
    va_list args;
    va_start(args, oflag);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (siblingsAskedFor != nullptr && (oflag & O_EXCL) != 0) {
    siblingsAskedFor->push_back(file);
    if (kelvarin::siblingsToTake > 0) {
      --kelvarin::siblingsToTake;
      const int taken = real(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      const std::string_view content = kelvarin::kOtherWriters;
      if (taken < 0 || write(taken, content.data(), content.size()) < 0) abort();
      close(taken);
    }
  }
  return real(file, oflag, mode);
}

// This program's own read and write, which the tool's calls reach in this test program: each is
// interrupted as planted, or reads or writes with the C library's.
extern "C" ssize_t read(int fd, void* buf, size_t nbytes) {
  if (kelvarin::readInterruptions > 0) {
    --kelvarin::readInterruptions;
    errno = EINTR;
    return -1;
  }
  static const auto real = kelvarin::testing::NextDefinition<decltype(::read)>("read");
  return real(fd, buf, nbytes);
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  if (kelvarin::writeInterruptions > 0) {
    --kelvarin::writeInterruptions;
    errno = EINTR;
    return -1;
  }
  static const auto real = kelvarin::testing::NextDefinition<decltype(::write)>("write");
  return real(fd, buf,
              kelvarin::writeAtMost > 0 && n > kelvarin::writeAtMost ? kelvarin::writeAtMost : n);
}

// This program's own fsync, which the tool's flushes reach in this test program: it fails, records
// or stops as planted.
extern "C" int fsync(int fd) {
  static const auto real = kelvarin::testing::NextDefinition<decltype(::fsync)>("fsync");
  return kelvarin::plantedFlush(fd, [&] { return real(fd); });
}

#ifdef __APPLE__
// On macOS the tool flushes with fcntl(F_FULLFSYNC) first, and with fsync only where that fails:
// this program's own fcntl treats that flush as fsync above does. Every other command goes on to
// the C library's with its argument as the C library's own fcntl reads it: a pointer for the
// commands that take one, else an int.
extern "C" int fcntl(int fd, int cmd, ...) {
  static const auto real = kelvarin::testing::NextDefinition<decltype(::fcntl)>("fcntl");
  if (cmd == F_FULLFSYNC) return kelvarin::plantedFlush(fd, [&] { return real(fd, cmd); });
  va_list args;
  va_start(args, cmd);
  int rc;
  if (cmd == F_GETPATH || cmd == F_GETLK || cmd == F_SETLK || cmd == F_SETLKW) {
    rc = real(fd, cmd, va_arg(args, void*));
  } else {
    rc = real(fd, cmd, va_arg(args, int));
  }
  va_end(args);
  return rc;
}
#endif

namespace kelvarin {
namespace {

using testing::TempDir;

unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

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

  // A signal that interrupts a write before it has written a byte: the write is made again.
  const int again = ::open(tmp.Path("file").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(again, 0);
  writeInterruptions = 2;
  EXPECT_FALSE(WriteAll(again, "new", tmp.Path("file")));
  ::close(again);
  EXPECT_EQ(writeInterruptions, 0);
  EXPECT_EQ(ReadFile(tmp.Path("file")).value, "new");

  // A write that takes only part of what it was given: the rest is written after it, in order.
  const int inParts = ::open(tmp.Path("file").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(inParts, 0);
  writeAtMost = 3;
  EXPECT_FALSE(WriteAll(inParts, "written in parts", tmp.Path("file")));
  writeAtMost = 0;
  ::close(inParts);
  EXPECT_EQ(ReadFile(tmp.Path("file")).value, "written in parts");
}

TEST(ReadFile, ReadsAFileOfUpToTheLimitWholeAndRefusesALongerOne) {
  const TempDir tmp;
  // Limits around the size of one read (16384 bytes), and a file that needs several reads.
  struct Case {
    std::size_t limit;
    std::size_t size;
    bool whole;
  } cases[] = {
      {0, 0, true},         {0, 1, false},         {16383, 16383, true}, {16383, 16384, false},
      {16384, 16384, true}, {16384, 16385, false}, {40000, 40000, true}, {40000, 40001, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
    std::string content;
    for (std::size_t i = 0; i < c.size; ++i) content.push_back(static_cast<char>('a' + i % 26));
    tmp.WriteFile("file", content);
    auto [read, err] = ReadFile(tmp.Path("file"), c.limit);
    if (c.whole) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_TRUE(read == content) << read.size();
    } else {
      EXPECT_EQ(err.Message(), "read " + tmp.Path("file") + ": file too large");
      EXPECT_FALSE(err.IsNotExist());
    }
  }
  EXPECT_EQ(ReadFile("/dev/zero", 1 << 20).err.Message(), "read /dev/zero: file too large");
  // A signal that interrupts a read before it has read a byte: the read is made again.
  tmp.WriteFile("file", "abc");
  readInterruptions = 2;
  EXPECT_EQ(ReadFile(tmp.Path("file")).value, "abc");
  EXPECT_EQ(readInterruptions, 0);

  const Error missing = ReadFile(tmp.Path("missing")).err;
  EXPECT_EQ(missing.Message(), "open " + tmp.Path("missing") + ": no such file or directory");
  EXPECT_TRUE(missing.IsNotExist());
  EXPECT_EQ(ReadFile(tmp.Path()).err.Message(), "read " + tmp.Path() + ": is a directory");
  // A FIFO that no one writes to reads as empty instead of stopping the reader for good.
  ASSERT_EQ(::mkfifo(tmp.Path("fifo").c_str(), 0644), 0);
  auto [fifo, fifoErr] = ReadFile(tmp.Path("fifo"));
  EXPECT_FALSE(fifoErr) << fifoErr.Message();
  EXPECT_EQ(fifo, "");
}

TEST(ReplaceFile, FlushesTheNewFileThenRenamesItThenFlushesTheFolder) {
  const TempDir tmp;
  tmp.WriteFile("state.json", "old");
  const std::string folder = std::filesystem::canonical(tmp.Path());
  std::vector<Flush> seen;
  flushWatched = folder + "/state.json";
  flushes = &seen;
  const Error err = ReplaceFile(tmp.Path("state.json"), "new");
  flushes = nullptr;
  ASSERT_FALSE(err) << err.Message();

  // The new file is on disk whole before it takes the old one's place; the folder, which holds
  // the rename, is flushed after it.
  using ::testing::AllOf;
  using ::testing::ElementsAre;
  using ::testing::Field;
  using ::testing::StartsWith;
  EXPECT_THAT(
      seen,
      ElementsAre(
          AllOf(Field("path", &Flush::path,
                      StartsWith(folder + "/.state.json.tmp-" + std::to_string(getpid()) + "-")),
                Field("content", &Flush::content, "new"),
                Field("replaced", &Flush::replaced, "old")),
          AllOf(Field("path", &Flush::path, folder), Field("replaced", &Flush::replaced, "new"))));
}

// ...unless the caller fixes the new file's bits, which then hold whatever the old file and the
// mask.
TEST(ReplaceFile, WritesTheWholeContentWithTheOldFilesBitsOr0644) {
  const TempDir tmp;
  const std::string path = tmp.Path("settings.plist");
  struct Case {
    const char* what;
    mode_t umask;
    unsigned oldMode;  // 0: no old file
    unsigned want;
    std::optional<unsigned> fixed = std::nullopt;
    bool needsRoot = false;
  } cases[] = {
      {"a new file", 022, 0, 0644},
      {"a new file under a stricter mask", 077, 0, 0600},
      {"an old file keeps its bits", 022, 0600, 0600},
      {"whatever the mask", 077, 0664, 0664},
      {"fixed bits under a stricter mask", 077, 0, 0644, 0644},
      {"fixed bits over an old file's", 022, 0666, 0640, 0640},
      // Only root may give a file the sticky bit (macOS) and keeps the set-ID bits through a
      // write (Linux and macOS clear them for anyone else).
      {"set-user-ID, set-group-ID and sticky bits too", 022, 07755, 07755, std::nullopt, true},
      {"fixed bits drop the old file's special bits", 022, 07755, 0644, 0644, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;
    std::filesystem::remove(path);
    if (c.oldMode != 0) {
      tmp.WriteFile("settings.plist", std::string(4096, 'x'));  // longer than the new content
      ASSERT_EQ(::chmod(path.c_str(), c.oldMode), 0);
    }
    const mode_t saved = ::umask(c.umask);
    const Error err =
        c.fixed ? ReplaceFile(path, "new content", *c.fixed) : ReplaceFile(path, "new content");
    ::umask(saved);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(ReadFile(path).value, "new content");
    EXPECT_EQ(modeOf(path), c.want);
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{"settings.plist"});
  }
}

TEST(ReplaceFile, AFailureNamesItsStepAndLeavesNoNewFile) {
  const TempDir tmp;
  tmp.MakeDir("taken");
  tmp.WriteFile("file", "x");
  struct Case {
    std::string path, message;
  } cases[] = {
      {tmp.Path("taken"), "rename " + tmp.Path("taken") + ": is a directory"},
      {tmp.Path("missing/file"),
       "open " + tmp.Path("missing/file") + ": no such file or directory"},
      {tmp.Path("file/inside"), "open " + tmp.Path("file/inside") + ": not a directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceFile(c.path, "new").Message(), c.message);
  EXPECT_EQ(tmp.Entries(), (std::vector<std::string>{"file", "taken"}));
  EXPECT_EQ(tmp.Entries("taken"), std::vector<std::string>{});

  // A write that fails half way (here at the process's limit on a file's size, with SIGXFSZ
  // ignored) fails the save with the write's own reason; the old file stays whole.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 2;
  const auto oldAction = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Error err = ReplaceFile(tmp.Path("file"), "new content");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldAction);
  EXPECT_EQ(err.Message(), "write " + tmp.Path("file") + ": file too large");
  EXPECT_EQ(ReadFile(tmp.Path("file")).value, "x");
  EXPECT_EQ(tmp.Entries(), (std::vector<std::string>{"file", "taken"}));
}

TEST(ReplaceFile, AFailedFlushFailsTheSave) {
  const TempDir tmp;
  const std::string path = tmp.Path("state.json");
  struct Case {
    const char* what;
    FlushFault fault;
    std::string error;    // "" for none
    std::string content;  // what path holds afterwards
  } cases[] = {
      {"the new file's", {EIO, 0, false}, "fsync " + path + ": input/output error", "old"},
      {"the folder's, after the rename",
       {0, EIO, false},
       "fsync " + tmp.Path() + ": input/output error",
       "new"},
      {"a folder the file system cannot flush", {0, EINVAL, false}, "", "new"},
      {"a folder the file system cannot flush either", {0, ENOTSUP, false}, "", "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tmp.WriteFile("state.json", "old");
    flushFault = c.fault;
    const Error err = ReplaceFile(path, "new");
    flushFault = {};
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_EQ(ReadFile(path).value, c.content);
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{"state.json"});
  }
}

TEST(ReplaceFile, TriesAnotherNameWhileTheNewFilesNameIsTaken) {
  struct Case {
    int taken;
    bool saved;
  } cases[] = {{1, true}, {99, true}, {100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.taken) + " names taken");
    const TempDir tmp;
    const std::string path = tmp.Path("state.json");
    tmp.WriteFile("state.json", "old");
    std::vector<std::string> askedFor;
    siblingsToTake = c.taken;
    siblingsAskedFor = &askedFor;
    const Error err = ReplaceFile(path, "new");
    siblingsAskedFor = nullptr;
    siblingsToTake = 0;

    EXPECT_EQ(err.Message(), c.saved ? "" : "open " + path + ": file exists");
    EXPECT_EQ(ReadFile(path).value, c.saved ? "new" : "old");
    // A name of its own at each attempt, 100 at most; the other writers' files are untouched.
    EXPECT_EQ(askedFor.size(), c.saved ? static_cast<std::size_t>(c.taken) + 1 : 100u);
    EXPECT_EQ(std::set<std::string>(askedFor.begin(), askedFor.end()).size(), askedFor.size());
    EXPECT_EQ(tmp.Entries().size(), static_cast<std::size_t>(c.taken) + 1);
    for (int i = 0; i < c.taken && i < static_cast<int>(askedFor.size()); ++i) {
      EXPECT_EQ(ReadFile(askedFor[i]).value, kOtherWriters) << askedFor[i];
    }
  }
}

TEST(ReplaceFile, AWriterStoppedBeforeTheRenameLeavesTheOldFileWhole) {
  const TempDir tmp;
  const std::string path = tmp.Path("state.json");
  tmp.WriteFile("state.json", "old");

  const pid_t pid = fork();
  if (pid == 0) {
    flushFault.stopAfterFile = true;  // stopped with the new file on disk, before the rename
    (void)ReplaceFile(path, "new");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  // Stopped just before the rename: the old file is whole, the new content waits beside it.
  EXPECT_EQ(ReadFile(path).value, "old");
  const auto names = tmp.Entries();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "state.json");
  EXPECT_EQ(ReadFile(tmp.Path(names[0])).value, "new") << names[0];

  kill(pid, SIGKILL);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadFile(path).value, "old");
  // What the killed writer left does not stand in the way of the next one.
  ASSERT_FALSE(ReplaceFile(path, "next"));
  EXPECT_EQ(ReadFile(path).value, "next");
}

#ifdef __linux__
// Runs `write` in a child process that is killed at its first system call, then in one killed
// at its second, and so on (each call counts twice: before it runs and after), until one runs to
// its end; `check` follows each child. Returns the number of children killed, or -1 when the
// child cannot be traced here.
int killAtEverySystemCall(const std::function<void()>& write, const std::function<void()>& check) {
  for (int stops = 0;; ++stops) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
      raise(SIGSTOP);
      write();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) return -1;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int seen = 0;
    int signal = 0;
    while (seen < stops) {
      ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
      waitpid(pid, &status, 0);
      if (WIFEXITED(status) || WIFSIGNALED(status)) break;
      const bool atCall = WSTOPSIG(status) == (SIGTRAP | 0x80);
      signal = atCall ? 0 : WSTOPSIG(status);  // a signal on its way to the child goes on
      if (atCall) ++seen;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      check();
      return stops;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    check();
  }
}
#endif

TEST(ReplaceFile, AWriterKilledAtAnySystemCallLeavesTheOldFileOrTheNewOneWhole) {
#ifndef __linux__
  GTEST_SKIP() << "stopping a child at each system call needs Linux's ptrace";
#else
  const TempDir tmp;
  const std::string path = tmp.Path("settings/settings.plist");
  const std::string oldContent(3000, 'o');
  const std::string newContent(5000, 'n');
  const auto putOld = [&] {
    std::filesystem::remove_all(tmp.Path("settings"));
    tmp.MakeDir("settings");
    tmp.WriteFile("settings/settings.plist", oldContent);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  };
  putOld();
  int old = 0, whole = 0;
  const int kills = killAtEverySystemCall(
      [&] {
        // The child is stopped at every system call in turn; what the write returns is moot.
        (void)ReplaceFile(path, newContent);
      },
      [&] {
        const std::string content = ReadFile(path).value;
        if (content == oldContent) {
          ++old;
        } else {
          EXPECT_TRUE(content == newContent) << content.size() << " bytes";
          ++whole;
        }
        EXPECT_EQ(modeOf(path), 0600u);
        putOld();
      });
  if (kills < 0) GTEST_SKIP() << "cannot trace a child process here";
  // The kills fell before the rename and after it.
  EXPECT_GT(old, 0);
  EXPECT_GT(whole, 1);
  EXPECT_EQ(old + whole, kills + 1);
#endif
}

}  // namespace
}  // namespace kelvarin
