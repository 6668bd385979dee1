// DirReader: lists a folder. Each entry carries its name and, on request, its own file
// information, read when asked for (so it can fail when the entry has vanished since the listing).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/time.hpp"

namespace kelvarin {

struct FileInfo {
  Time ModTime;  // the last modification, to the nanosecond
};

struct DirEntry {
  std::string Name;  // the entry's name within its folder, without any path
  // Reads the entry itself (a symbolic link is not followed). Each call reads afresh.
  std::function<Result<FileInfo>()> Info;
};

class DirReader {
 public:
  virtual ~DirReader() = default;
  // Every entry of the folder except "." and "..", hidden entries and sub-folders included, in
  // ascending byte order of name. A missing folder fails with IsNotExist().
  virtual Result<std::vector<DirEntry>> ReadDir(const std::string& path) const = 0;
};

}  // namespace kelvarin
