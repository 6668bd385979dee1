// KelvarinConfiguration: the settings record of the automatic system diagnosis, kept in the
// settings file; ManagedKelvarinConfiguration: the same settings as a configuration profile sets
// them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "plist-manager/plist_manager.hpp"

namespace kelvarin {

// The settings' keys, in the settings file and in a profile's managed preferences alike.
inline constexpr std::string_view kAllowAutomaticSystemDiagnosisCreationKey =
    "ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION";
inline constexpr std::string_view kMaxNumberOfReportsKey = "MAX_NUMBER_OF_REPORTS";

struct KelvarinConfiguration final : PlistRecord {
  bool AllowAutomaticSystemDiagnosisCreation = false;
  std::int64_t MaxNumberOfReports = 0;

  std::string_view PlistTypeName() const override { return "KelvarinConfiguration"; }
  std::vector<PlistBinding> PlistBindings() override {
    return {{kAllowAutomaticSystemDiagnosisCreationKey, &AllowAutomaticSystemDiagnosisCreation},
            {kMaxNumberOfReportsKey, &MaxNumberOfReports}};
  }
};

// The settings that a configuration profile sets: the same keys and types, and for each whether
// the profile holds it, since a key it lacks is left to the settings file.
struct ManagedKelvarinConfiguration final : PlistRecord {
  KelvarinConfiguration Settings;
  bool HasAllowAutomaticSystemDiagnosisCreation = false;
  bool HasMaxNumberOfReports = false;

  std::string_view PlistTypeName() const override { return Settings.PlistTypeName(); }
  std::vector<PlistBinding> PlistBindings() override {
    return {
        {kAllowAutomaticSystemDiagnosisCreationKey, &Settings.AllowAutomaticSystemDiagnosisCreation,
         &HasAllowAutomaticSystemDiagnosisCreation},
        {kMaxNumberOfReportsKey, &Settings.MaxNumberOfReports, &HasMaxNumberOfReports}};
  }
};

}  // namespace kelvarin
