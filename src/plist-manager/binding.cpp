#include "plist-manager/binding.hpp"

#include <algorithm>
#include <variant>

#include "base/boolean.hpp"
#include "base/format.hpp"
#include "base/result.hpp"
#include "plist-manager/scalars.hpp"

namespace kelvarin::plist {

namespace {

constexpr std::string_view kTypeMismatch =
    "plist: type mismatch: tried to decode plist type `%v' into value of type `%v'";

Error typeMismatch(Type found, std::string_view target) {
  return Errorf(kTypeMismatch, typeName(found), target);
}

// The OpenStep form's words for a boolean field.
Result<bool> convertBoolean(const std::string& text) {
  if (const std::optional<bool> value = ParseBool(text)) return *value;
  return Errorf("cannot read %q as a boolean: invalid syntax", text);
}

Result<std::int64_t> convertInteger(const std::string& text) {
  std::int64_t value = 0;
  switch (parseInteger(text, /*allowPlus=*/true, /*allowHex=*/false, value)) {
    case NumberStatus::Ok:
      return value;
    case NumberStatus::Range:
      return Errorf("cannot read %q as an integer: value out of range", text);
    case NumberStatus::Syntax:
      break;
  }
  return Errorf("cannot read %q as an integer: invalid syntax", text);
}

Error bindField(const Value& value, bool convertStrings, bool& field) {
  if (value.type == Type::Boolean) {
    field = value.boolean;
    return {};
  }
  if (!convertStrings || value.type != Type::String) return typeMismatch(value.type, "bool");
  auto [converted, err] = convertBoolean(value.text);
  if (err) return err;
  field = converted;
  return {};
}

Error bindField(const Value& value, bool convertStrings, std::int64_t& field) {
  if (value.type == Type::Integer || value.type == Type::Uid) {
    field = value.integer;
    return {};
  }
  if (!convertStrings || value.type != Type::String) return typeMismatch(value.type, "int");
  auto [converted, err] = convertInteger(value.text);
  if (err) return err;
  field = converted;
  return {};
}

Error bindField(const Value& value, bool, Value& field) {
  field = value;
  return {};
}

}  // namespace

Keys::Keys(std::span<const PlistBinding> bindings) {
  for (const PlistBinding& binding : bindings) {
    keys_.push_back(binding.key);
    longest_ = std::max(longest_, binding.key.size());
  }
}

std::optional<std::size_t> Keys::find(std::string_view key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return i;
  }
  return std::nullopt;
}

Document Keys::emptyDocument() const {
  Document document;
  document.found.resize(keys_.size());
  return document;
}

Error parseError(std::string_view form, std::string_view reason) {
  return Errorf("plist: error parsing %s property list: %s", form, reason);
}

Error bind(const Document& document, PlistRecord& target, std::span<const PlistBinding> bindings) {
  if (document.rootType != Type::Dictionary) {
    return typeMismatch(document.rootType, target.PlistTypeName());
  }
  for (std::size_t i = 0; i < bindings.size() && i < document.found.size(); ++i) {
    if (!document.found[i]) continue;
    Error err = std::visit(
        [&](auto* field) { return bindField(*document.found[i], document.convertStrings, *field); },
        bindings[i].field);
    if (err) return err;
    if (bindings[i].found != nullptr) *bindings[i].found = true;
  }
  return {};
}

}  // namespace kelvarin::plist
