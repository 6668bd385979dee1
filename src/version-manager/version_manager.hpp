// VersionManager: the running OS's product version, and the order of two version texts.
#pragma once

#include <string>

#include "base/context.hpp"
#include "base/result.hpp"

namespace kelvarin {

class VersionManager {
 public:
  virtual ~VersionManager() = default;
  // -1 when a is older than b, 0 when equal, +1 when newer.
  virtual Result<int> Compare(const std::string& a, const std::string& b) const = 0;
  // The product version with surrounding white space removed.
  virtual Result<std::string> Version(const Context& ctx) const = 0;
};

}  // namespace kelvarin
