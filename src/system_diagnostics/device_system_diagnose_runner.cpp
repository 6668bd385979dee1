#include "system_diagnostics/device_system_diagnose_runner.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>
#include <tuple>
#include <utility>

#include "base/format.hpp"
#include "base/fs.hpp"
#include "base/number.hpp"
#include "log/log.hpp"

namespace kelvarin {

namespace {

constexpr double kFreeSpaceFloorGB = 10;
constexpr std::int64_t kDefaultMaxNumberOfReports = 5;
constexpr unsigned kFolderMode = 0755;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

Result<double> parseNumber(std::string_view text) {
  if (!IsDecimalNumber(text)) return {{}, Errorf("parsing %q: invalid syntax", text)};
  // The classic locale reads "." as the decimal point whatever the machine's settings.
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  double value = 0;
  in >> value;
  if (in.fail()) return {{}, Errorf("parsing %q: value out of range", text)};
  return {value, {}};
}

// The size units that diskutil prints, as powers of 1000 bytes. Longer names first, so that
// "12.5GB" is read as GB and not as B.
struct SizeUnit {
  std::string_view name;
  int power;
};
constexpr SizeUnit kSizeUnits[] = {{"KB", 1}, {"MB", 2}, {"GB", 3}, {"TB", 4}, {"PB", 5}, {"B", 0}};
constexpr int kGigabytePower = 3;

const SizeUnit* unitNamed(std::string_view name) {
  for (const SizeUnit& unit : kSizeUnits) {
    if (unit.name == name) return &unit;
  }
  return nullptr;
}

// Reads the free space from the output of "diskutil info /": the first line that contains
// "Free Space" and has at least four fields gives the number as its fourth field. Its unit is
// glued to the number ("12.5GB") or stands in the fifth field ("245.1 GB"); a number without
// a unit is in gigabytes.
Result<double> parseFreeSpace(std::string_view output) {
  std::vector<std::string_view> lineFields;
  for (std::size_t start = 0; start <= output.size();) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    start = end + 1;
    if (line.find("Free Space") == std::string_view::npos) continue;
    lineFields = fields(line);
    if (lineFields.size() >= 4) break;
    lineFields.clear();
  }
  if (lineFields.empty()) return {{}, Error::New("unable to find free space information")};

  std::string_view number = lineFields[3];
  int power = kGigabytePower;
  const SizeUnit* glued = nullptr;
  for (const SizeUnit& unit : kSizeUnits) {
    // Glued only right after the number's last digit or point: "GB" alone is no "G" of bytes.
    if (number.size() > unit.name.size() && number.ends_with(unit.name)) {
      const char last = number[number.size() - unit.name.size() - 1];
      if (isDigit(last) || last == '.') glued = &unit;
      break;
    }
  }
  if (glued != nullptr) {
    number.remove_suffix(glued->name.size());
    power = glued->power;
  } else if (lineFields.size() >= 5) {
    if (const SizeUnit* unit = unitNamed(lineFields[4])) power = unit->power;
  }

  auto [value, err] = parseNumber(number);
  if (err) return {{}, err};
  for (int p = power; p > kGigabytePower; --p) value *= 1000;
  for (int p = power; p < kGigabytePower; ++p) value /= 1000;
  if (!std::isfinite(value)) return {{}, Errorf("parsing %q: value out of range", number)};
  return {value, {}};
}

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
    settings = KelvarinConfiguration{};
    settings.AllowAutomaticSystemDiagnosisCreation = false;
    settings.MaxNumberOfReports = kDefaultMaxNumberOfReports;
    if (Error saveErr =
            plistManager_.SaveFile(paths_.SettingsFolder, paths_.SettingsFileName, settings)) {
      return saveErr;
    }
  }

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

  auto [result, runErr] =
      commandRunner_.Run(ctx, "/usr/bin/sysdiagnose", {"-u", "-f", paths_.Diagnoses});
  if (runErr) return Errorf("error generating new system diagnosis: %s", runErr);
  if (result.ExitCode != 0) {
    return Errorf("error code while generating new system diagnosis[%v]: %s", result.ExitCode,
                  result.Stderr);
  }
  return {};
}

Result<KelvarinConfiguration> DeviceSystemDiagnoseRunner::getKelvarinSettings() const {
  KelvarinConfiguration settings;
  if (Error err =
          plistManager_.LoadFile(paths_.SettingsFolder + paths_.SettingsFileName, settings)) {
    return {{}, err};
  }
  return {settings, {}};
}

Result<double> DeviceSystemDiagnoseRunner::getDeviceAvailableStorageSpace(
    const Context& ctx) const {
  auto [result, err] = commandRunner_.Run(ctx, "/usr/sbin/diskutil", {"info", "/"});
  if (err) return {{}, err};
  if (result.ExitCode != 0) {
    return {{}, Errorf("error retrieving disk info[%v]: %s", result.ExitCode, result.Stderr)};
  }
  return parseFreeSpace(result.Stdout);
}

Result<std::vector<DirEntry>> DeviceSystemDiagnoseRunner::getStoredDiagnostics() const {
  auto [entries, err] = directoryReader_.ReadDir(paths_.Diagnoses);
  if (err.IsNotExist()) return {{}, MakeDirAll(paths_.Diagnoses, kFolderMode)};
  if (err) return {{}, err};
  return {std::move(entries), {}};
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
    auto [info, err] = entry.Info ? entry.Info() : Result<FileInfo>{{}, Error::New("no info")};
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
