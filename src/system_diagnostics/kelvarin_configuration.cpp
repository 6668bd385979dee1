#include "system_diagnostics/kelvarin_configuration.hpp"

namespace kelvarin {

namespace {

// Binds setting's key to its field in record; found, when set, learns whether a read filled it.
PlistBinding bindSetting(const KelvarinSetting& setting, KelvarinConfiguration& record,
                         bool* found) {
  return std::visit(
      [&](auto typed) {
        return PlistBinding{setting.Key, &(record.*typed.Field), found};
      },
      setting.Typed);
}

}  // namespace

KelvarinConfiguration DefaultKelvarinConfiguration() {
  KelvarinConfiguration settings;
  for (const KelvarinSetting& setting : kKelvarinSettings) {
    std::visit([&](auto typed) { settings.*typed.Field = typed.Default; }, setting.Typed);
  }
  return settings;
}

std::vector<PlistBinding> KelvarinConfiguration::PlistBindings() {
  std::vector<PlistBinding> bindings;
  for (const KelvarinSetting& setting : kKelvarinSettings) {
    bindings.push_back(bindSetting(setting, *this, nullptr));
  }
  return bindings;
}

std::vector<PlistBinding> HeldKelvarinSettings::PlistBindings() {
  std::vector<PlistBinding> bindings;
  for (std::size_t i = 0; i < kKelvarinSettingCount; ++i) {
    bindings.push_back(bindSetting(kKelvarinSettings[i], Settings, &Has[i]));
  }
  return bindings;
}

std::vector<PlistBinding> DefaultKelvarinSettingsFile::PlistBindings() {
  std::vector<PlistBinding> bindings;
  for (const KelvarinSetting& setting : kKelvarinSettings) {
    if (setting.InFileOfDefaults) bindings.push_back(bindSetting(setting, Settings, nullptr));
  }
  return bindings;
}

}  // namespace kelvarin
