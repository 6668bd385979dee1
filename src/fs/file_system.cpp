#include "fs/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>

#include "base/handles.hpp"
#include "fs/path.hpp"
#include "fs/replace_leftovers.hpp"

namespace kelvarin {

namespace {

// The wall time at which this process started, taken while the program is loaded: files of
// ReplaceFile older than this cannot be this run's.
const timespec kRunStart = [] {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Flushes a file's data to the disk itself, not only to the drive's cache where the system
// offers that.
int syncToDisk(int fd) {
#ifdef __APPLE__
  if (fcntl(fd, F_FULLFSYNC) == 0) return 0;  // not every file system supports it
#endif
  int rc;
  do {
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Opens a new, unique file beside path (ReplaceSiblingPath) for writing, with another counter
// value while a name is taken. After the last attempt errno is EEXIST.
Fd createSibling(const std::string& path, std::string& sibling) {
  static std::atomic<unsigned> counter{0};
  const auto clock =
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffff);
  for (int attempt = 0; attempt < 100; ++attempt) {
    sibling = ReplaceSiblingPath(path, getpid(), clock + counter++);
    Fd fd(open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd.open() || errno != EEXIST) return fd;
  }
  return Fd();
}

Error syncFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  const Fd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.open()) return Error::FromErrno("open", folder, errno);
  // Some file systems cannot flush a folder and say so; that is no failure of the save.
  if (syncToDisk(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    return Error::FromErrno("fsync", folder, errno);
  }
  return {};
}

}  // namespace

Time ModTime(const struct stat& st, Zone zone) {
#ifdef __APPLE__
  const timespec& mtime = st.st_mtimespec;
#else
  const timespec& mtime = st.st_mtim;
#endif
  return Time::FromUnix(mtime.tv_sec, static_cast<std::int32_t>(mtime.tv_nsec), zone);
}

Error MakeDirAll(const std::string& path, unsigned mode) {
  if (path.empty()) return Error::FromErrno("mkdir", path, ENOENT);
  // Walk the path from its first component to its last, making each folder that is missing.
  std::size_t end = 0;
  while (end < path.size()) {
    end = path.find('/', end + 1);
    if (end == std::string::npos) end = path.size();
    const std::string prefix = path.substr(0, end);
    if (prefix.empty() || prefix.back() == '/') continue;  // the root, or a doubled separator
    if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) == 0) continue;
    const int err = errno;
    // mkdir may answer EEXIST, but also EROFS or EACCES, for a folder that is already there.
    if (isDir(prefix)) continue;
    return Error::FromErrno("mkdir", prefix, err);
  }
  return {};
}

Result<std::string> ReadFile(const std::string& path, std::size_t limit) {
  // O_NONBLOCK: a FIFO put at the path must not stop the tool at open.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.open()) return Error::FromErrno("open", path, errno);
  return ReadAll(fd.get(), path, limit);
}

Result<std::string> ReadAll(int fd, const std::string& path, std::size_t limit) {
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::FromErrno("read", path, errno);
    if (n == 0) break;
    if (content.size() + static_cast<std::size_t>(n) > limit) {
      return Error::FromErrno("read", path, EFBIG);
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

Error WriteAll(int fd, std::string_view data, std::string_view target) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error::FromErrno("write", target, n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

// ReplaceFile, the new file with the bits mode, or when there is none the old file's.
Error replaceFile(const std::string& path, std::string_view data, std::optional<mode_t> mode) {
  RemoveReplaceLeftovers(
      path,
      Time::FromUnix(kRunStart.tv_sec, static_cast<std::int32_t>(kRunStart.tv_nsec), Zone::UTC()));
  std::string sibling;
  Fd fd = createSibling(path, sibling);
  // The errors name the file at path, the one path the caller knows.
  if (!fd.open()) return Error::FromErrno("open", path, errno);
  const auto fail = [&](Error err) {
    fd.Reset();
    unlink(sibling.c_str());
    return err;
  };

  if (mode) {
    if (fchmod(fd.get(), *mode) != 0) return fail(Error::FromErrno("chmod", path, errno));
  } else {
    struct stat old {};
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        fchmod(fd.get(), old.st_mode & 07777) != 0) {
      return fail(Error::FromErrno("chmod", path, errno));
    }
  }
  if (Error err = WriteAll(fd.get(), data, path)) return fail(err);
  if (syncToDisk(fd.get()) != 0) return fail(Error::FromErrno("fsync", path, errno));
  if (fd.Close() != 0) return fail(Error::FromErrno("close", path, errno));
  if (rename(sibling.c_str(), path.c_str()) != 0) {
    return fail(Error::FromErrno("rename", path, errno));
  }
  return syncFolderOf(path);
}

}  // namespace

Error ReplaceFile(const std::string& path, std::string_view data) {
  return replaceFile(path, data, std::nullopt);
}

Error ReplaceFile(const std::string& path, std::string_view data, unsigned mode) {
  return replaceFile(path, data, static_cast<mode_t>(mode));
}

}  // namespace kelvarin
