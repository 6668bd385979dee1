// PlistFileManager: the PlistManager of the file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "plist-manager/plist_manager.hpp"

namespace kelvarin {

class PlistFileManager final : public PlistManager {
 public:
  // Settings files larger than this are refused ("read PATH: file too large") before they are
  // parsed, which bounds the reader's memory.
  static constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;

  // Reads the file whole (refusing one larger than kMaxFileSize), then decodes it.
  Error LoadFile(const std::string& path, PlistRecord& target) const override;
  // Reads the file as ReadRootOwnedFile allows (refusing one larger than kMaxFileSize), then
  // decodes it; a decoding error reads "decode PATH: REASON".
  Error LoadRootOwnedFile(const std::string& path, PlistRecord& target) const override;
  Error SaveFile(const std::string& folder, const std::string& file,
                 PlistRecord& source) const override;
};

namespace plist {

// The second half of LoadFile. Like the readers it calls, it belongs to the plist manager alone
// and stands beside the class rather than in it, so that the tests and the fuzzer reach it
// without PlistFileManager offering more than its interface.
//
// Reads a property list held in memory into target with strict typing: a binary property list
// when content begins with "bplist", else XML, else (when it is no XML property list at all) an
// old-style text property list. The root must be a dictionary; each field takes the last entry
// under its key, a field whose key is absent keeps its value, other entries are ignored. Pure:
// touches nothing but target.
Error decode(std::string_view content, PlistRecord& target);

}  // namespace plist

}  // namespace kelvarin
