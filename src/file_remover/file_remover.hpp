// FileRemover: removes one file, or one empty folder.
#pragma once

#include <string>

#include "base/error.hpp"

namespace kelvarin {

class FileRemover {
 public:
  virtual ~FileRemover() = default;
  virtual Error Remove(const std::string& path) const = 0;
};

}  // namespace kelvarin
