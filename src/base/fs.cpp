#include "base/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>

namespace kelvarin {

namespace {

// The wall time at which this process started, taken while the program is loaded: files of
// ReplaceFile older than this cannot be this run's.
const timespec kRunStart = [] {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

constexpr std::string_view kSiblingMark = ".tmp-";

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

// Opens a new, unique file beside path ("FOLDER/.NAME.tmp-PID-N") for writing.
int createSibling(const std::string& path, std::string& sibling) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.rfind('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const auto clock =
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffff);
  for (int attempt = 0; attempt < 100; ++attempt) {
    sibling = path.substr(0, nameAt) + "." + path.substr(nameAt) + std::string(kSiblingMark) +
              std::to_string(getpid()) + "-" + std::to_string(clock + counter++);
    const int fd =
        open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The folder that holds path.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

Error syncFolderOf(const std::string& path) {
  const std::string folder = folderOf(path);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::FromErrno("open", folder, errno);
  const int rc = syncToDisk(fd);
  const int errnum = errno;
  close(fd);
  // Some file systems cannot flush a folder and say so; that is no failure of the save.
  if (rc != 0 && errnum != EINVAL && errnum != ENOTSUP) {
    return Error::FromErrno("fsync", folder, errnum);
  }
  return {};
}

// The number that text holds in decimal, if it is one of 1 to `max` digits of at most `limit`.
// With `max` at most 19 the digits cannot overflow while they are read.
bool decimal(std::string_view text, std::size_t max, unsigned long long limit,
             unsigned long long& value) {
  if (text.empty() || text.size() > max) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long long>(c - '0');
  }
  return value <= limit;
}

// The process that made the file `entry`, when it is one of ReplaceFile's new files for `name`.
std::optional<pid_t> siblingOwner(std::string_view entry, std::string_view name) {
  if (entry.size() <= 1 + name.size() + kSiblingMark.size() || entry[0] != '.' ||
      entry.substr(1, name.size()) != name ||
      entry.substr(1 + name.size(), kSiblingMark.size()) != kSiblingMark) {
    return std::nullopt;
  }
  const std::string_view rest = entry.substr(1 + name.size() + kSiblingMark.size());
  const std::size_t dash = rest.find('-');
  unsigned long long pid = 0, counter = 0;
  if (dash == std::string_view::npos || !decimal(rest.substr(0, dash), 10, INT_MAX, pid) ||
      pid == 0 || !decimal(rest.substr(dash + 1), 10, UINT_MAX, counter)) {
    return std::nullopt;
  }
  return static_cast<pid_t>(pid);
}

bool isRunning(pid_t pid) {
  if (pid == getpid()) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

void RemoveReplaceLeftovers(const std::string& path, const Time& before) {
  const std::size_t slash = path.rfind('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  DIR* dir = opendir(folderOf(path).c_str());
  if (dir == nullptr) return;
  const int fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    const auto owner = siblingOwner(entry->d_name, name);
    if (!owner) continue;
    struct stat st {};
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    const bool older = ModTime(st, Zone::UTC()).Sub(before) < 0;
    if (older && !isRunning(*owner)) unlinkat(fd, entry->d_name, 0);
  }
  closedir(dir);
}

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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Error::FromErrno("open", path, errno);
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int errnum = errno;
      ::close(fd);
      return Error::FromErrno("read", path, errnum);
    }
    if (n == 0) break;
    if (content.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return Error::FromErrno("read", path, EFBIG);
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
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

Error ReplaceFile(const std::string& path, std::string_view data,
                  const std::function<void()>& beforeRename) {
  RemoveReplaceLeftovers(
      path,
      Time::FromUnix(kRunStart.tv_sec, static_cast<std::int32_t>(kRunStart.tv_nsec), Zone::UTC()));
  std::string sibling;
  const int fd = createSibling(path, sibling);
  // The errors name the file at path, the one path the caller knows.
  if (fd < 0) return Error::FromErrno("open", path, errno);
  const auto fail = [&](Error err, bool open) {
    if (open) close(fd);
    unlink(sibling.c_str());
    return err;
  };

  struct stat old {};
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      fchmod(fd, old.st_mode & 07777) != 0) {
    return fail(Error::FromErrno("chmod", path, errno), true);
  }
  if (Error err = WriteAll(fd, data, path)) return fail(err, true);
  if (syncToDisk(fd) != 0) return fail(Error::FromErrno("fsync", path, errno), true);
  if (close(fd) != 0) return fail(Error::FromErrno("close", path, errno), false);
  if (beforeRename) beforeRename();
  if (rename(sibling.c_str(), path.c_str()) != 0) {
    return fail(Error::FromErrno("rename", path, errno), false);
  }
  return syncFolderOf(path);
}

}  // namespace kelvarin
