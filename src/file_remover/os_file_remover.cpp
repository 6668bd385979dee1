#include "file_remover/os_file_remover.hpp"

#include <stdio.h>

#include <cerrno>

namespace kelvarin {

Error OsFileRemover::Remove(const std::string& path) const {
  // remove() unlinks a file and removes a folder only when it is empty.
  if (::remove(path.c_str()) != 0) return Error::FromErrno("remove", path, errno);
  return {};
}

}  // namespace kelvarin
