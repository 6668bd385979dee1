// KelvarinConfiguration: the settings record of the automatic system diagnosis, kept in the
// settings file.
#pragma once

#include <cstdint>

#include "plist-manager/plist_manager.hpp"

namespace kelvarin {

struct KelvarinConfiguration final : PlistRecord {
  bool AllowAutomaticSystemDiagnosisCreation = false;
  std::int64_t MaxNumberOfReports = 0;

  std::string_view PlistTypeName() const override { return "KelvarinConfiguration"; }
  std::vector<PlistBinding> PlistBindings() override {
    return {{"ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION", &AllowAutomaticSystemDiagnosisCreation},
            {"MAX_NUMBER_OF_REPORTS", &MaxNumberOfReports}};
  }
};

}  // namespace kelvarin
