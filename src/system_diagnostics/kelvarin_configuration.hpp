// KelvarinConfiguration: the settings record of the automatic system diagnosis, kept in the
// settings file; kKelvarinSettings: its keys, each with the field that holds it and its default;
// ManagedKelvarinConfiguration: the same settings as a configuration profile sets them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "plist-manager/plist_manager.hpp"

namespace kelvarin {

struct KelvarinConfiguration final : PlistRecord {
  bool AllowAutomaticSystemDiagnosisCreation = false;
  std::int64_t MaxNumberOfReports = 0;

  std::string_view PlistTypeName() const override { return "KelvarinConfiguration"; }
  std::vector<PlistBinding> PlistBindings() override;
};

// The field of the record that holds a setting of type T, and the value the tool writes for it
// into a settings file of defaults.
template <class T>
struct TypedSetting {
  T KelvarinConfiguration::*Field;
  T Default;
};

// One setting: its key, in the settings file and in a profile's managed preferences alike, with
// its field and default.
struct KelvarinSetting {
  std::string_view Key;
  std::variant<TypedSetting<bool>, TypedSetting<std::int64_t>> Typed;
};

// Every setting, in the record's field order. The records' bindings, the settings file of
// defaults, the overlay of a profile's settings and the line that says where each setting came
// from are made from this table alone: a new setting is a field of the record and a row here.
inline constexpr KelvarinSetting kKelvarinSettings[] = {
    {"ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION",
     TypedSetting<bool>{&KelvarinConfiguration::AllowAutomaticSystemDiagnosisCreation, false}},
    {"MAX_NUMBER_OF_REPORTS",
     TypedSetting<std::int64_t>{&KelvarinConfiguration::MaxNumberOfReports, 5}},
};
inline constexpr std::size_t kKelvarinSettingCount = std::size(kKelvarinSettings);

// The settings that a heal writes into the settings file when there is none, and then uses: each
// setting at its default.
KelvarinConfiguration DefaultKelvarinConfiguration();

// The settings that a configuration profile sets: the same keys and types, and for each, in the
// table's order, whether the profile holds it, since a key it lacks is left to the settings file.
struct ManagedKelvarinConfiguration final : PlistRecord {
  KelvarinConfiguration Settings;
  std::array<bool, kKelvarinSettingCount> Has{};

  std::string_view PlistTypeName() const override { return Settings.PlistTypeName(); }
  std::vector<PlistBinding> PlistBindings() override;
};

}  // namespace kelvarin
