#include "directory_reader/os_dir_reader.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "base/handles.hpp"
#include "fs/dir_handle.hpp"
#include "fs/file_system.hpp"

namespace kelvarin {

namespace {

Result<FileInfo> readInfo(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Error::FromErrno("lstat", path, errno);
  return FileInfo{ModTime(st, Zone::Local())};
}

}  // namespace

Result<std::vector<DirEntry>> OsDirReader::ReadDir(const std::string& path) const {
  const Dir dir(::opendir(path.c_str()));
  if (dir == nullptr) return Error::FromErrno("open", path, errno);
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return Error::FromErrno("readdir", path, errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string full = path;
    full.append("/").append(name);
    entries.push_back({std::string(name), [full = std::move(full)] { return readInfo(full); }});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
  return entries;
}

}  // namespace kelvarin
