// DeviceSystemDiagnoseRunner: captures a system diagnosis with the system's diagnosis tool when
// the settings (the settings file's, overridden key by key by a configuration profile's) allow it,
// the root volume has room and, unless the heal is forced, the newest capture is older than the
// settings' minimum time between captures, after keeping the folder of captures to its maximum
// count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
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
  // The clock tells the age of the newest capture.
  DeviceSystemDiagnoseRunner(const PlistManager& plistManager, const CommandRunner& commandRunner,
                             const DirReader& directoryReader, const FileRemover& fileRemover,
                             const Clock& clock, SystemDiagnosisPaths paths = {});

  // Reads the settings (writing the defaults when the file is missing) and lays a profile's
  // managed settings over them, checks the permission and the free space of "/", lists the
  // captures and, unless the request is forced, makes none while the newest entry is younger than
  // the minimum time between captures; removes the oldest capture when the folder holds the
  // maximum, then runs the diagnosis tool. No error means a capture was made.
  Error Diagnose(const Context& ctx, CaptureRequest request) const override;

 private:
  // The settings file's settings, and which of them it holds.
  Result<HeldKelvarinSettings> getKelvarinSettings() const;
  // Puts each key that the managed settings file holds in place of its value in settings, and
  // logs where each setting came from (`file` is what the settings file holds); no file leaves
  // settings as they are, and logs nothing.
  Error applyManagedSettings(KelvarinConfiguration& settings,
                             const HeldKelvarinSettings& file) const;
  // An error that says how old the newest of entries is when that is younger than minimumHours
  // (a time in the future is no age, and holds nothing back); none when minimumHours is 0 or
  // below, or no entry's time can be read.
  Error checkTimeSinceNewest(const std::vector<DirEntry>& entries, std::int64_t minimumHours) const;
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
  const Clock& clock_;
  SystemDiagnosisPaths paths_;
};

}  // namespace kelvarin
