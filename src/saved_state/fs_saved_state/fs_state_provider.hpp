// FSStateProvider: the State kept in one JSON file. It holds no open file and no cache; every
// operation works on the file afresh.
#pragma once

#include <string>
#include <string_view>

#include "build_config.hpp"
#include "saved_state/saved_state.hpp"

namespace kelvarin {

// Where the heal keeps the times of its last kickstarts: the folder, with its closing "/", and
// the file's name in it, as the entry point gives them to the provider.
inline constexpr std::string_view SavedStateFolder = build::kDataFolder;
inline constexpr std::string_view SavedStateFile = build::kStateFileName;

class FSStateProvider final : public StateProvider {
 public:
  FSStateProvider(std::string savedStateFolder, std::string savedStateFile)
      : SavedStateFolder(std::move(savedStateFolder)), SavedStateFile(std::move(savedStateFile)) {}

  // A missing file (or folder on its path) is the zero State and no error; any other failure to
  // read gives "error reading state file :%s", content that does not decode "error json decoding
  // state file: %s", both with the zero State.
  Result<State> LoadState(const Context& ctx) const override;
  // Creates the folder with its parents (0755) or fails with "error creatings state folder: %s";
  // then replaces the file whole (new files 0644) or fails with "error saving state: %s".
  Error SaveState(const Context& ctx, const State& state) const override;

  // The folder, written with a trailing "/", and the file's name. The file's path is the two
  // joined as they stand, with nothing put between them.
  std::string SavedStateFolder;
  std::string SavedStateFile;

 private:
  std::string getSavedStateFilePath() const { return SavedStateFolder + SavedStateFile; }
};

}  // namespace kelvarin
