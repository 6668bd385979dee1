#include "system_diagnostics/device_system_diagnose_runner.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <variant>

#include "base/format.hpp"
#include "fs/root_owned_file.hpp"
#include "log/log.hpp"
#include "system_diagnostics/free_space.hpp"

namespace kelvarin {

namespace {

constexpr double kFreeSpaceFloorGB = 10;

}  // namespace

DeviceSystemDiagnoseRunner::DeviceSystemDiagnoseRunner(const PlistManager& plistManager,
                                                       const CommandRunner& commandRunner,
                                                       const DirReader& directoryReader,
                                                       const FileRemover& fileRemover,
                                                       SystemDiagnosisPaths paths)
    : plistManager_(plistManager),
      commandRunner_(commandRunner),
      directoryReader_(directoryReader),
      fileRemover_(fileRemover),
      paths_(std::move(paths)) {}

Error DeviceSystemDiagnoseRunner::Diagnose(const Context& ctx) const {
  auto [settings, err] = getKelvarinSettings();
  if (err) {
    if (!err.IsNotExist()) return err;
    PrintF("Kelvarin configuration file not found, using default values");
    settings = DefaultKelvarinConfiguration();
    if (Error saveErr =
            plistManager_.SaveFile(paths_.SettingsFolder, paths_.SettingsFileName, settings)) {
      return saveErr;
    }
  }

  // The settings file's steps come first and are the same whether or not a profile is
  // installed: a settings file that cannot be read refuses the capture, a missing one is written
  // with the defaults. Then the profile's keys overlay it, and the permission below and the
  // rotation read the merged settings.
  if (Error managedErr = applyManagedSettings(settings)) return managedErr;

  if (!settings.AllowAutomaticSystemDiagnosisCreation) {
    return Error::New("Allow Automatic System Diagnosis Creation' is disabled");
  }

  auto [space, spaceErr] = getDeviceAvailableStorageSpace(ctx);
  if (spaceErr) return spaceErr;
  if (space < kFreeSpaceFloorGB) return Errorf("device free space is less than 10GB: %f", space);

  auto [entries, listErr] = getStoredDiagnostics();
  if (listErr) return listErr;

  // A maximum of 0 or less is reached even by an empty folder; then there is nothing to remove.
  if (static_cast<std::int64_t>(entries.size()) >= settings.MaxNumberOfReports &&
      !entries.empty()) {
    sortOldestToNewest(entries);
    const std::string& oldest = entries.front().Name;
    if (Error removeErr = fileRemover_.Remove(paths_.Diagnoses + "/" + oldest)) {
      return Errorf("error removing oldest file: %s", removeErr);
    }
    PrintF("Oldest file removed: %s", oldest);
  }

  return RunChecked(commandRunner_, ctx, "/usr/bin/sysdiagnose", {"-u", "-f", paths_.Diagnoses},
                    {"error generating new system diagnosis: %s",
                     "error code while generating new system diagnosis[%v]: %s"})
      .err;
}

Result<KelvarinConfiguration> DeviceSystemDiagnoseRunner::getKelvarinSettings() const {
  KelvarinConfiguration settings;
  if (Error err =
          plistManager_.LoadFile(paths_.SettingsFolder + paths_.SettingsFileName, settings)) {
    return err;
  }
  return settings;
}

Error DeviceSystemDiagnoseRunner::applyManagedSettings(KelvarinConfiguration& settings) const {
  ManagedKelvarinConfiguration managed;
  const std::string& path = paths_.ManagedSettings;
  Error err = plistManager_.LoadRootOwnedFile(path, managed);
  if (err.IsNotExist()) return {};
  // Never capture with settings that a profile meant to set and that could not be read.
  if (err) return Errorf("error reading managed settings: %s", err);

  // "settings: KEY from FILE, KEY from FILE", one entry per setting in the table's order.
  const std::string settingsFile = paths_.SettingsFolder + paths_.SettingsFileName;
  std::string sources = "settings: ";
  for (std::size_t i = 0; i < kKelvarinSettingCount; ++i) {
    const KelvarinSetting& setting = kKelvarinSettings[i];
    if (managed.Has[i]) {
      std::visit([&](auto typed) { settings.*typed.Field = managed.Settings.*typed.Field; },
                 setting.Typed);
    }
    if (i > 0) sources += ", ";
    sources.append(setting.Key).append(" from ").append(managed.Has[i] ? path : settingsFile);
  }
  PrintF("%s", sources);
  return {};
}

Result<double> DeviceSystemDiagnoseRunner::getDeviceAvailableStorageSpace(
    const Context& ctx) const {
  auto [output, err] = RunChecked(commandRunner_, ctx, "/usr/sbin/diskutil", {"info", "/"},
                                  {"%s", "error retrieving disk info[%v]: %s"});
  if (err) return err;
  return ParseFreeSpace(output);
}

Result<std::vector<DirEntry>> DeviceSystemDiagnoseRunner::getStoredDiagnostics() const {
  // A capture holds the Mac's logs, its processes with their arguments, its network and its
  // profiles: it goes only into a folder that no one but root may enter. Macs that captured
  // before have the folder with mode 0755, so its mode is set at every capture, not only when
  // the folder is made.
  if (Error err = MakePrivateFolder(paths_.Diagnoses)) return err;
  auto [entries, err] = directoryReader_.ReadDir(paths_.Diagnoses);
  if (err) return err;
  return std::move(entries);
}

void DeviceSystemDiagnoseRunner::sortOldestToNewest(std::vector<DirEntry>& entries) {
  // Each entry's information is read once, before sorting, so that the order cannot change
  // under the sort. Unreadable entries go last, by name; names break ties between equal times.
  struct Keyed {
    bool unreadable;
    std::int64_t seconds;
    std::int32_t nanoseconds;
    DirEntry* entry;
    auto key() const { return std::tie(unreadable, seconds, nanoseconds, entry->Name); }
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (DirEntry& entry : entries) {
    auto [info, err] = entry.Info ? entry.Info() : Result<FileInfo>(Error::New("no info"));
    keyed.push_back({static_cast<bool>(err), err ? 0 : info.ModTime.UnixSeconds(),
                     err ? 0 : info.ModTime.Nanosecond(), &entry});
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const Keyed& a, const Keyed& b) { return a.key() < b.key(); });
  std::vector<DirEntry> sorted;
  sorted.reserve(entries.size());
  for (const Keyed& k : keyed) sorted.push_back(std::move(*k.entry));
  entries = std::move(sorted);
}

}  // namespace kelvarin
