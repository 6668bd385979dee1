#include "saved_state/fs_saved_state/fs_state_provider.hpp"

#include "base/format.hpp"
#include "fs/file_system.hpp"
#include "saved_state/fs_saved_state/state_json.hpp"

namespace kelvarin {

Result<State> FSStateProvider::LoadState(const Context&) const {
  const std::string path = getSavedStateFilePath();
  auto [data, err] = ReadFile(path);
  if (err) {
    if (err.IsNotExist()) return {};
    return Errorf("error reading state file :%s", err);
  }
  auto [state, decodeErr] = DecodeState(data);
  if (decodeErr) return Errorf("error json decoding state file: %s", decodeErr);
  return state;
}

Error FSStateProvider::SaveState(const Context&, const State& state) const {
  if (Error err = MakeDirAll(SavedStateFolder, 0755)) {
    return Errorf("error creatings state folder: %s", err);
  }
  auto [data, err] = EncodeState(state);
  if (err) return Errorf("error saving state: %s", err);
  if (Error replaceErr = ReplaceFile(getSavedStateFilePath(), data)) {
    return Errorf("error saving state: %s", replaceErr);
  }
  return {};
}

}  // namespace kelvarin
