// OsFileRemover: the FileRemover of the real file system.
#pragma once

#include "file_remover/file_remover.hpp"

namespace kelvarin {

class OsFileRemover final : public FileRemover {
 public:
  // Removes the file (a symbolic link itself, not its target) or the empty folder at path.
  // Errors read "remove PATH: REASON" ("directory not empty" for a folder with entries).
  Error Remove(const std::string& path) const override;
};

}  // namespace kelvarin
