#include "fakes/fake_plist_manager.hpp"

#include <cerrno>
#include <type_traits>

namespace kelvarin::testing {

namespace {

void fill(const PlistValues& values, PlistRecord& target) {
  for (const PlistBinding& binding : target.PlistBindings()) {
    auto it = values.find(std::string(binding.key));
    if (it == values.end()) continue;
    std::visit(
        [&](auto* field) {
          using Field = std::remove_pointer_t<decltype(field)>;
          if constexpr (std::is_same_v<Field, plist::Value>) {
            // No record that this fake serves takes a value of any type.
            return;
          } else {
            const Field* value = std::get_if<Field>(&it->second);
            if (value == nullptr) return;
            *field = *value;
            if (binding.found != nullptr) *binding.found = true;
          }
        },
        binding.field);
  }
}

}  // namespace

Error FakePlistManager::LoadFile(const std::string& path, PlistRecord& target) const {
  loads.push_back(path);
  if (loadErr) return loadErr;
  fill(file, target);
  return {};
}

Error FakePlistManager::LoadRootOwnedFile(const std::string& path, PlistRecord& target) const {
  managedLoads.push_back(path);
  if (managedErr) return managedErr;
  if (!managed) return Error::FromErrno("open", path, ENOENT);
  fill(*managed, target);
  return {};
}

Error FakePlistManager::SaveFile(const std::string& folder, const std::string& file,
                                 PlistRecord& source) const {
  PlistSave save{folder, file, {}};
  for (const PlistBinding& binding : source.PlistBindings()) {
    std::visit(
        [&](auto* field) {
          if constexpr (!std::is_same_v<std::remove_pointer_t<decltype(field)>, plist::Value>) {
            save.values[std::string(binding.key)] = *field;
          }
        },
        binding.field);
  }
  saves.push_back(std::move(save));
  return saveErr;
}

}  // namespace kelvarin::testing
