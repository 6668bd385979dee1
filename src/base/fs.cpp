#include "base/fs.hpp"

#include <sys/stat.h>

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

}  // namespace kelvarin
