#include "base/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvarin {

namespace {
bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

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
  if (fd < 0) return {{}, Error::FromErrno("open", path, errno)};
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int errnum = errno;
      ::close(fd);
      return {{}, Error::FromErrno("read", path, errnum)};
    }
    if (n == 0) break;
    if (content.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return {{}, Error::FromErrno("read", path, EFBIG)};
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {std::move(content), {}};
}

}  // namespace kelvarin
