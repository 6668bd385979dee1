// DeviceSystemDiagnoseRunner: captures a system diagnosis with the system's diagnosis tool when
// the settings (the settings file's, overridden key by key by a configuration profile's) allow it
// and the root volume has room, after keeping the folder of captures to its maximum count.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "build_config.hpp"
#include "command_runner/command_runner.hpp"
#include "directory_reader/directory_reader.hpp"
#include "file_remover/file_remover.hpp"
#include "plist-manager/plist_manager.hpp"
#include "system_diagnostics/kelvarin_configuration.hpp"
#include "system_diagnostics/system_diagnostics.hpp"

namespace kelvarin {

// The settings folder, with its closing "/"; the settings file's path is this followed directly
// by the file name.
inline constexpr std::string_view KelvarinConfigurationSettingsPath = build::kDataFolder;
inline constexpr std::string_view KelvarinConfigurationSettingsFileName = build::kSettingsFileName;
// The folder of the captures, without a closing "/"; only root may enter it.
inline constexpr std::string_view DiagnosesPath = build::kDiagnosesFolder;

// The preference domain that a configuration profile sets the settings in, and the folder where
// macOS keeps what the Mac's profiles set, in a file named for each domain ("DOMAIN.plist").
// Per-user managed preferences (in a folder per user inside it) are never read: captures are the
// Mac's, not a user's.
inline constexpr std::string_view kManagedPreferencesDomain = "com.brimol.mdm-kelvarin";
inline constexpr std::string_view kManagedPreferencesFolder = "/Library/Managed Preferences/";

// Where the runner finds its files: the fixed paths unless a test moves them elsewhere.
struct SystemDiagnosisPaths {
  std::string SettingsFolder{KelvarinConfigurationSettingsPath};
  std::string SettingsFileName{KelvarinConfigurationSettingsFileName};
  std::string Diagnoses{DiagnosesPath};
  std::string ManagedSettings =
      std::string(kManagedPreferencesFolder).append(kManagedPreferencesDomain).append(".plist");
};

class DeviceSystemDiagnoseRunner final : public SystemDiagnostics {
 public:
  DeviceSystemDiagnoseRunner(const PlistManager& plistManager, const CommandRunner& commandRunner,
                             const DirReader& directoryReader, const FileRemover& fileRemover,
                             SystemDiagnosisPaths paths = {});

  // Reads the settings (writing the defaults when the file is missing) and lays a profile's
  // managed settings over them, checks the permission and the free space of "/", removes the
  // oldest capture when the folder holds the maximum, then runs the diagnosis tool. No error
  // means a capture was made.
  Error Diagnose(const Context& ctx) const override;

 private:
  Result<KelvarinConfiguration> getKelvarinSettings() const;
  // Puts each key that the managed settings file holds in place of its value in settings, and
  // logs where each setting came from; no file leaves settings as they are, and logs nothing.
  Error applyManagedSettings(KelvarinConfiguration& settings) const;
  // The free space of the volume mounted at "/", in gigabytes (of 1000^3 bytes).
  Result<double> getDeviceAvailableStorageSpace(const Context& ctx) const;
  // The entries of the diagnoses folder, once it is root's alone (MakePrivateFolder): created
  // with mode 0700 when missing, set to 0700 when it has another mode; one that is not root's,
  // not a folder or a symbolic link is refused with an error that names it.
  Result<std::vector<DirEntry>> getStoredDiagnostics() const;
  // Oldest modification time first; entries whose information cannot be read come last.
  static void sortOldestToNewest(std::vector<DirEntry>& entries);

  const PlistManager& plistManager_;
  const CommandRunner& commandRunner_;
  const DirReader& directoryReader_;
  const FileRemover& fileRemover_;
  SystemDiagnosisPaths paths_;
};

}  // namespace kelvarin
