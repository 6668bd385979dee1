// OsDirReader: the DirReader of the real file system.
#pragma once

#include "directory_reader/directory_reader.hpp"

namespace kelvarin {

class OsDirReader final : public DirReader {
 public:
  // Errors: "open PATH: REASON" when the folder cannot be opened, "readdir PATH: REASON" when
  // the listing breaks off; an entry's Info fails with "lstat PATH/NAME: REASON".
  Result<std::vector<DirEntry>> ReadDir(const std::string& path) const override;
};

}  // namespace kelvarin
