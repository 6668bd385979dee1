// KelvarinConfiguration: the settings record of the automatic system diagnosis, kept in the
// settings file; kKelvarinSettings: its keys, each with the field that holds it, its default,
// whether the settings file of defaults holds it and the values it may take;
// HeldKelvarinSettings: the settings as one file (the settings file, a profile's managed
// preferences) holds them; DefaultKelvarinSettingsFile: the settings file of defaults.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <variant>
#include <vector>

#include "plist-manager/plist_manager.hpp"

namespace kelvarin {

struct KelvarinConfiguration final : PlistRecord {
  bool AllowAutomaticSystemDiagnosisCreation = false;
  std::int64_t MaxNumberOfReports = 0;
  std::int64_t MinimumHoursBetweenCaptures = 0;

  std::string_view PlistTypeName() const override { return "KelvarinConfiguration"; }
  std::vector<PlistBinding> PlistBindings() override;
};

// The field of the record that holds a setting of type T, and its default: the value the tool
// uses when there is no settings file, and writes into the settings file of defaults when that
// holds the setting.
template <class T>
struct TypedSetting {
  T KelvarinConfiguration::*Field;
  T Default;
};

// One setting: its key, in the settings file and in a profile's managed preferences alike, with
// its field and default; whether the settings file of defaults that a heal writes holds it (a
// setting added later is left out, so that the file stays as earlier versions wrote it and the
// setting, absent, keeps its default); and, for an integer, the least and the greatest value the
// tool takes: a file that holds another refuses the capture.
struct KelvarinSetting {
  std::string_view Key;
  std::variant<TypedSetting<bool>, TypedSetting<std::int64_t>> Typed;
  bool InFileOfDefaults = true;
  std::int64_t Minimum = std::numeric_limits<std::int64_t>::min();
  std::int64_t Maximum = std::numeric_limits<std::int64_t>::max();
};

// Every setting, in the record's field order. The records' bindings, the settings file of
// defaults, the overlay of a profile's settings, the check of their values and the line that says
// where each setting came from are made from this table alone: a new setting is a field of the
// record and a row here.
inline constexpr KelvarinSetting kKelvarinSettings[] = {
    {"ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION",
     TypedSetting<bool>{&KelvarinConfiguration::AllowAutomaticSystemDiagnosisCreation, false}},
    {"MAX_NUMBER_OF_REPORTS",
     TypedSetting<std::int64_t>{&KelvarinConfiguration::MaxNumberOfReports, 5}},
    // Hours, up to a year, since the newest capture during which a heal makes no other; 0: none.
    {"MINIMUM_HOURS_BETWEEN_CAPTURES",
     TypedSetting<std::int64_t>{&KelvarinConfiguration::MinimumHoursBetweenCaptures, 0},
     /*InFileOfDefaults=*/false, /*Minimum=*/0, /*Maximum=*/8760},
};
inline constexpr std::size_t kKelvarinSettingCount = std::size(kKelvarinSettings);

// The settings that a heal uses when there is no settings file: each setting at its default.
KelvarinConfiguration DefaultKelvarinConfiguration();

// The settings that one file holds: the same keys and types, and for each, in the table's order,
// whether the file holds it, since a key a profile lacks is left to the settings file, and the
// line that says where each setting came from names a setting left out of the file of defaults
// only when a file holds it.
struct HeldKelvarinSettings final : PlistRecord {
  KelvarinConfiguration Settings;
  std::array<bool, kKelvarinSettingCount> Has{};

  std::string_view PlistTypeName() const override { return Settings.PlistTypeName(); }
  std::vector<PlistBinding> PlistBindings() override;
};

// The settings file that a heal writes when there is none: the settings of the table that it
// holds (InFileOfDefaults), each at its default; its bindings are theirs alone.
struct DefaultKelvarinSettingsFile final : PlistRecord {
  KelvarinConfiguration Settings = DefaultKelvarinConfiguration();

  std::string_view PlistTypeName() const override { return Settings.PlistTypeName(); }
  std::vector<PlistBinding> PlistBindings() override;
};

}  // namespace kelvarin
