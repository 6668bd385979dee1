// FSStatusStore: the status record kept in one property-list file, beside the state file. It holds
// no open file and no cache; every operation works on the file afresh.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "build_config.hpp"
#include "status/status_store.hpp"

namespace kelvarin {

// Where every heal leaves its record: the folder, with its closing "/", and the file's name in it,
// as the entry point gives them to the store.
inline constexpr std::string_view kStatusFolder = build::kDataFolder;
inline constexpr std::string_view kStatusFileName = build::kStatusFileName;

class FSStatusStore final : public StatusStore {
 public:
  // The file's path is the two joined as they stand.
  FSStatusStore(std::string folder, const std::string& file)
      : folder_(std::move(folder)), path_(folder_ + file) {}

  // Reads the file as the tool reads every file that root alone may have written
  // (ReadRootOwnedFile: no symbolic link, root's, writable by no one else, in such a folder), up
  // to the property-list reader's limit (PlistFileManager::kMaxFileSize), then decodes it
  // (DecodeStatusRecord); a decoding error reads "decode PATH: REASON".
  Result<StoredStatus> Load() const override;
  // Creates the folder with its parents (0755, less the umask) and replaces the file whole with
  // mode 0644 exactly (ReplaceFile), whatever stood there: a link is replaced, not followed, and
  // the new file is root's as the tool runs as root. The errors are MakeDirAll's and
  // ReplaceFile's.
  Error Save(const StatusRecord& record) const override;

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace kelvarin
