#include "saved_state/fs_saved_state/fs_state_provider.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "base/format.hpp"
#include "base/fs.hpp"
#include "saved_state/fs_saved_state/state_json.hpp"

namespace kelvarin {

namespace {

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
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  const auto clock =
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffff);
  for (int attempt = 0; attempt < 100; ++attempt) {
    sibling = path.substr(0, name_at) + "." + path.substr(name_at) + ".tmp-" +
              std::to_string(getpid()) + "-" + std::to_string(clock + counter++);
    const int fd =
        open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

Error writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::FromErrno("write", path, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Error syncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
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

}  // namespace

Error ReplaceFile(const std::string& path, std::string_view data,
                  const std::function<void()>& before_rename) {
  std::string sibling;
  const int fd = createSibling(path, sibling);
  // The errors name the state file, the one path the reader knows.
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
  if (Error err = writeAll(fd, data, path)) return fail(err, true);
  if (syncToDisk(fd) != 0) return fail(Error::FromErrno("fsync", path, errno), true);
  if (close(fd) != 0) return fail(Error::FromErrno("close", path, errno), false);
  if (before_rename) before_rename();
  if (rename(sibling.c_str(), path.c_str()) != 0) {
    return fail(Error::FromErrno("rename", path, errno), false);
  }
  return syncFolderOf(path);
}

Result<State> FSStateProvider::LoadState(const Context&) const {
  const std::string path = getSavedStateFilePath();
  auto [data, err] = ReadFile(path);
  if (err) {
    if (err.IsNotExist()) return {};
    return {{}, Errorf("error reading state file :%s", err)};
  }
  auto [state, decode_err] = DecodeState(data);
  if (decode_err) return {{}, Errorf("error json decoding state file: %s", decode_err)};
  return {state, {}};
}

Error FSStateProvider::SaveState(const Context&, const State& state) const {
  if (Error err = MakeDirAll(SavedStateFolder, 0755)) {
    return Errorf("error creatings state folder: %s", err);
  }
  auto [data, err] = EncodeState(state);
  if (err) return Errorf("error saving state: %s", err);
  if (Error replace_err = ReplaceFile(getSavedStateFilePath(), data)) {
    return Errorf("error saving state: %s", replace_err);
  }
  return {};
}

}  // namespace kelvarin
