#include "status/fs_status/fs_status_store.hpp"

#include "base/format.hpp"
#include "fs/file_system.hpp"
#include "fs/root_owned_file.hpp"
#include "plist-manager/manager.hpp"
#include "status/fs_status/status_plist.hpp"

namespace kelvarin {

Result<StoredStatus> FSStatusStore::Load() const {
  auto [content, err] = ReadRootOwnedFile(path_, PlistFileManager::kMaxFileSize);
  if (err) return err;
  auto [stored, decodeErr] = DecodeStatusRecord(content);
  if (decodeErr) return Errorf("decode %s: %s", path_, decodeErr);
  return stored;
}

Error FSStatusStore::Save(const StatusRecord& record) const {
  if (Error err = MakeDirAll(folder_, 0755)) return err;
  auto [encoded, err] = EncodeStatusRecord(record);
  if (err) return Errorf("encode %s: %s", path_, err);
  return ReplaceFile(path_, encoded, 0644);
}

}  // namespace kelvarin
