// FakePlistManager: LoadFile fills the record from `file` (key to value) or fails with
// `loadErr`; LoadRootOwnedFile fills it from `managed`, fails with `managedErr`, or, when neither
// is set, finds no file; SaveFile fails with `saveErr` or succeeds. Every call is recorded, saves
// with the values the record held.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plist-manager/plist_manager.hpp"

namespace kelvarin::testing {

using PlistValues = std::map<std::string, std::variant<bool, std::int64_t>>;

struct PlistSave {
  std::string folder;
  std::string file;
  PlistValues values;
  bool operator==(const PlistSave&) const = default;
};

class FakePlistManager final : public PlistManager {
 public:
  Error LoadFile(const std::string& path, PlistRecord& target) const override;
  Error LoadRootOwnedFile(const std::string& path, PlistRecord& target) const override;
  Error SaveFile(const std::string& folder, const std::string& file,
                 PlistRecord& source) const override;

  PlistValues file;  // a value of another type than its field's is left out
  Error loadErr;
  Error saveErr;
  std::optional<PlistValues> managed;
  Error managedErr;
  mutable std::vector<std::string> loads;         // the paths given to LoadFile
  mutable std::vector<std::string> managedLoads;  // the paths given to LoadRootOwnedFile
  mutable std::vector<PlistSave> saves;
};

}  // namespace kelvarin::testing
