// PlistManager: reads a typed record from a property-list file and writes one back as an XML
// property list.
//
// A record that is stored in a property list derives from PlistRecord and declares, for each
// stored field in field order, the key under which it stands in the file's root dictionary.
// A field is a boolean (the property-list boolean), a signed 64-bit integer (the property-list
// integer), or a plist::Value, which takes whatever stands under its key, for a record that
// checks the types itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "plist-manager/value.hpp"

namespace kelvarin {

struct PlistBinding {
  std::string_view key;
  std::variant<bool*, std::int64_t*, plist::Value*> field;
  // When set, made true once a read has filled the field from the file, and left alone
  // otherwise: how a record tells a key the file lacks from one that holds the zero value.
  bool* found = nullptr;
};

class PlistRecord {
 public:
  virtual ~PlistRecord() = default;
  // The record's type name, as type-mismatch messages cite it when the root is not a dictionary.
  virtual std::string_view PlistTypeName() const = 0;
  // The stored fields, in field order, bound to this record's members.
  virtual std::vector<PlistBinding> PlistBindings() = 0;
};

class PlistManager {
 public:
  virtual ~PlistManager() = default;
  // Reads the whole file at path into target. A field whose key the file lacks keeps its value.
  // A failure to read the file is returned as the file system reports it (IsNotExist() holds for
  // a missing file).
  virtual Error LoadFile(const std::string& path, PlistRecord& target) const = 0;
  // Reads like LoadFile, but only a file that no one but root can have written: a regular file
  // (not a symbolic link) owned by root and writable by no one else, in a folder owned by root and
  // writable by no one else (ReadRootOwnedFile in fs/root_owned_file.hpp). Every error names
  // the file or its folder; IsNotExist() holds when either is missing.
  virtual Error LoadRootOwnedFile(const std::string& path, PlistRecord& target) const = 0;
  // Creates folder (0755, with parents) and writes source as an XML property list to folder
  // followed directly by file (0644 when new; an existing file keeps its bits), whole or not at
  // all. The record is only read.
  virtual Error SaveFile(const std::string& folder, const std::string& file,
                         PlistRecord& source) const = 0;
};

}  // namespace kelvarin
