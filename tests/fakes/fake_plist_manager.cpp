#include "fakes/fake_plist_manager.hpp"

#include <type_traits>

namespace kelvarin::testing {

Error FakePlistManager::LoadFile(const std::string& path, PlistRecord& target) const {
  loads.push_back(path);
  if (loadErr) return loadErr;
  for (const PlistBinding& binding : target.PlistBindings()) {
    auto it = file.find(std::string(binding.key));
    if (it == file.end()) continue;
    std::visit(
        [&](auto* field) {
          using Field = std::remove_pointer_t<decltype(field)>;
          if (const Field* value = std::get_if<Field>(&it->second)) *field = *value;
        },
        binding.field);
  }
  return {};
}

Error FakePlistManager::SaveFile(const std::string& folder, const std::string& name,
                                 PlistRecord& source) const {
  PlistSave save{folder, name, {}};
  for (const PlistBinding& binding : source.PlistBindings()) {
    std::visit([&](auto* field) { save.values[std::string(binding.key)] = *field; }, binding.field);
  }
  saves.push_back(std::move(save));
  return saveErr;
}

}  // namespace kelvarin::testing
