#include "plist-manager/manager.hpp"

#include <vector>

#include "base/format.hpp"
#include "base/result.hpp"
#include "fs/file_system.hpp"
#include "fs/root_owned_file.hpp"
#include "plist-manager/binary_reader.hpp"
#include "plist-manager/binding.hpp"
#include "plist-manager/xml_reader.hpp"
#include "plist-manager/xml_writer.hpp"

namespace kelvarin {

Error PlistFileManager::LoadFile(const std::string& path, PlistRecord& target) const {
  auto [content, err] = ReadFile(path, kMaxFileSize);
  if (err) return err;
  return plist::decode(content, target);
}

Error PlistFileManager::LoadRootOwnedFile(const std::string& path, PlistRecord& target) const {
  auto [content, err] = ReadRootOwnedFile(path, kMaxFileSize);
  if (err) return err;
  // Unlike LoadFile's, its callers read several files: the error says which one failed.
  if (Error decodeErr = plist::decode(content, target)) {
    return Errorf("decode %s: %s", path, decodeErr);
  }
  return {};
}

Error PlistFileManager::SaveFile(const std::string& folder, const std::string& file,
                                 PlistRecord& source) const {
  if (Error err = MakeDirAll(folder, 0755)) {
    return Errorf("error creating plist configuration folder: %s", err);
  }
  auto [encoded, err] = plist::encodeXmlPlist(source);
  if (err) return Errorf("error encoding plist configuration: %s", err);
  // Written whole or not at all: a run that ends halfway leaves no file that every later run
  // would fail to read.
  if (Error writeErr = ReplaceFile(folder + file, encoded)) {
    return Errorf("error saving plist configuration file: %s", writeErr);
  }
  return {};
}

Error plist::decode(std::string_view content, PlistRecord& target) {
  const std::vector<PlistBinding> bindings = target.PlistBindings();
  const Keys keys(bindings);
  // The XML reader reads a text property list where it finds no XML at all.
  auto [document, err] = content.substr(0, 6) == "bplist" ? readBinaryPlist(content, keys)
                                                          : readXmlPlist(content, keys);
  if (err) return err;
  return plist::bind(document, target, bindings);
}

}  // namespace kelvarin
