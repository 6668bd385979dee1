#include "plist-manager/manager.hpp"

#include <vector>

#include "base/format.hpp"
#include "base/fs.hpp"
#include "base/result.hpp"
#include "plist-manager/binary_reader.hpp"
#include "plist-manager/binding.hpp"
#include "plist-manager/text_reader.hpp"
#include "plist-manager/xml_reader.hpp"
#include "plist-manager/xml_writer.hpp"

namespace kelvarin {

Error PlistFileManager::LoadFile(const std::string& path, PlistRecord& target) const {
  auto [content, err] = ReadFile(path, kMaxFileSize);
  if (err) return err;
  return decode(content, target);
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

Error PlistFileManager::decode(std::string_view content, PlistRecord& target) {
  const std::vector<PlistBinding> bindings = target.PlistBindings();
  const plist::Keys keys(bindings);
  Result<plist::Document> read;
  if (content.substr(0, 6) == "bplist") {
    read = plist::readBinaryPlist(content, keys);
  } else if (auto xml = plist::readXmlPlist(content, keys)) {
    read = std::move(*xml);
  } else {
    read = plist::readTextPlist(content, keys);
  }
  if (read.err) return read.err;
  return plist::bind(read.value, target, bindings);
}

}  // namespace kelvarin
