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
constexpr std::int64_t kMinuteNs = 60'000'000'000;
constexpr std::int64_t kHourNs = 60 * kMinuteNs;

// The first integer setting that `held` holds with a value outside its range, as an error that
// names it and `path`; none when all are within.
Error checkRanges(const HeldKelvarinSettings& held, const std::string& path) {
  for (std::size_t i = 0; i < kKelvarinSettingCount; ++i) {
    const KelvarinSetting& setting = kKelvarinSettings[i];
    const auto* typed = std::get_if<TypedSetting<std::int64_t>>(&setting.Typed);
    if (!held.Has[i] || typed == nullptr) continue;
    const std::int64_t value = held.Settings.*typed->Field;
    if (value < setting.Minimum || value > setting.Maximum) {
      return Errorf("%s in %s is %v; it must be from %v to %v", setting.Key, path, value,
                    setting.Minimum, setting.Maximum);
    }
  }
  return {};
}

// What the settings file of defaults holds, as read back from it.
HeldKelvarinSettings heldDefaults() {
  HeldKelvarinSettings held;
  held.Settings = DefaultKelvarinConfiguration();
  for (std::size_t i = 0; i < kKelvarinSettingCount; ++i) {
    held.Has[i] = kKelvarinSettings[i].InFileOfDefaults;
  }
  return held;
}

}  // namespace

DeviceSystemDiagnoseRunner::DeviceSystemDiagnoseRunner(const PlistManager& plistManager,
                                                       const CommandRunner& commandRunner,
                                                       const DirReader& directoryReader,
                                                       const FileRemover& fileRemover,
                                                       const Clock& clock,
                                                       SystemDiagnosisPaths paths)
    : plistManager_(plistManager),
      commandRunner_(commandRunner),
      directoryReader_(directoryReader),
      fileRemover_(fileRemover),
      clock_(clock),
      paths_(std::move(paths)) {}

Error DeviceSystemDiagnoseRunner::Diagnose(const Context& ctx, CaptureRequest request) const {
  auto [file, err] = getKelvarinSettings();
  if (err) {
    if (!err.IsNotExist()) return err;
    PrintF("Kelvarin configuration file not found, using default values");
    DefaultKelvarinSettingsFile defaults;
    if (Error saveErr =
            plistManager_.SaveFile(paths_.SettingsFolder, paths_.SettingsFileName, defaults)) {
      return saveErr;
    }
    file = heldDefaults();
  }
  // A value the tool cannot take makes the file one it could not read.
  if (Error rangeErr = checkRanges(file, paths_.SettingsFolder + paths_.SettingsFileName)) {
    return rangeErr;
  }

  // The settings file's steps come first and are the same whether or not a profile is
  // installed: a settings file that cannot be read refuses the capture, a missing one is written
  // with the defaults. Then the profile's keys overlay it, and the permission below, the time
  // since the newest capture and the rotation read the merged settings.
  KelvarinConfiguration settings = file.Settings;
  if (Error managedErr = applyManagedSettings(settings, file)) return managedErr;

  if (!settings.AllowAutomaticSystemDiagnosisCreation) {
    return Error::New("Allow Automatic System Diagnosis Creation' is disabled");
  }

  auto [space, spaceErr] = getDeviceAvailableStorageSpace(ctx);
  if (spaceErr) return spaceErr;
  if (space < kFreeSpaceFloorGB) return Errorf("device free space is less than 10GB: %f", space);

  auto [entries, listErr] = getStoredDiagnostics();
  if (listErr) return listErr;

  // While a stuck client stays stuck, every hourly heal would capture again, and the rotation
  // would soon remove the captures of the start of the outage, the ones worth sending; a forced
  // heal is an administrator's explicit request.
  if (request != CaptureRequest::Forced) {
    if (Error tooSoon = checkTimeSinceNewest(entries, settings.MinimumHoursBetweenCaptures)) {
      return tooSoon;
    }
  }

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

Result<HeldKelvarinSettings> DeviceSystemDiagnoseRunner::getKelvarinSettings() const {
  HeldKelvarinSettings settings;
  if (Error err =
          plistManager_.LoadFile(paths_.SettingsFolder + paths_.SettingsFileName, settings)) {
    return err;
  }
  return settings;
}

Error DeviceSystemDiagnoseRunner::applyManagedSettings(KelvarinConfiguration& settings,
                                                       const HeldKelvarinSettings& file) const {
  HeldKelvarinSettings managed;
  const std::string& path = paths_.ManagedSettings;
  Error err = plistManager_.LoadRootOwnedFile(path, managed);
  if (err.IsNotExist()) return {};
  // Never capture with settings that a profile meant to set and that could not be read.
  if (err) return Errorf("error reading managed settings: %s", err);
  if (Error rangeErr = checkRanges(managed, path)) {
    return Errorf("error reading managed settings: %s", rangeErr);
  }

  // "settings: KEY from FILE, KEY from FILE", one entry per setting in the table's order; a
  // setting that the file of defaults leaves out only when one of the two files holds it.
  const std::string settingsFile = paths_.SettingsFolder + paths_.SettingsFileName;
  std::string sources = "settings: ";
  bool first = true;
  for (std::size_t i = 0; i < kKelvarinSettingCount; ++i) {
    const KelvarinSetting& setting = kKelvarinSettings[i];
    if (managed.Has[i]) {
      std::visit([&](auto typed) { settings.*typed.Field = managed.Settings.*typed.Field; },
                 setting.Typed);
    } else if (!file.Has[i] && !setting.InFileOfDefaults) {
      continue;
    }
    if (!first) sources += ", ";
    first = false;
    sources.append(setting.Key).append(" from ").append(managed.Has[i] ? path : settingsFile);
  }
  PrintF("%s", sources);
  return {};
}

Error DeviceSystemDiagnoseRunner::checkTimeSinceNewest(const std::vector<DirEntry>& entries,
                                                       std::int64_t minimumHours) const {
  if (minimumHours <= 0) return {};
  const Time now = clock_.Now();
  const DirEntry* newest = nullptr;
  std::int64_t youngest = 0;
  for (const DirEntry& entry : entries) {
    if (!entry.Info) continue;
    auto [info, err] = entry.Info();
    if (err) continue;  // gone since the listing
    const std::int64_t age = now.Sub(info.ModTime);
    if (age < 0) continue;
    if (newest == nullptr || age < youngest) {
      newest = &entry;
      youngest = age;
    }
  }
  // The settings' range (up to a year) keeps the product far from the 64-bit limit.
  if (newest == nullptr || youngest >= minimumHours * kHourNs) return {};
  const std::int64_t minutes = youngest / kMinuteNs;
  return Errorf(
      "the newest capture, %s, is %v h %v min old, less than MINIMUM_HOURS_BETWEEN_CAPTURES (%v h)",
      newest->Name, minutes / 60, minutes % 60, minimumHours);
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
