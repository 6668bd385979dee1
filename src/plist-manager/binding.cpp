#include "plist-manager/binding.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <variant>

#include "base/format.hpp"
#include "base/number.hpp"
#include "base/result.hpp"

namespace kelvarin::plist {

namespace {

constexpr std::string_view kTypeMismatch =
    "plist: type mismatch: tried to decode plist type `%v' into value of type `%v'";

Error typeMismatch(Type found, std::string_view target) {
  return Errorf(kTypeMismatch, typeName(found), target);
}

// The OpenStep form's words for a boolean field.
Result<bool> convertBoolean(const std::string& text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "false", "FALSE", "False"};
  if (std::find(kTrue.begin(), kTrue.end(), text) != kTrue.end()) return {true, {}};
  if (std::find(kFalse.begin(), kFalse.end(), text) != kFalse.end()) return {false, {}};
  return {false, Errorf("cannot read %q as a boolean: invalid syntax", text)};
}

Result<std::int64_t> convertInteger(const std::string& text) {
  std::int64_t value = 0;
  switch (parseInteger(text, /*allowPlus=*/true, /*allowHex=*/false, value)) {
    case NumberStatus::Ok:
      return {value, {}};
    case NumberStatus::Range:
      return {0, Errorf("cannot read %q as an integer: value out of range", text)};
    case NumberStatus::Syntax:
      break;
  }
  return {0, Errorf("cannot read %q as an integer: invalid syntax", text)};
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

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

}  // namespace

std::string_view typeName(Type type) {
  switch (type) {
    case Type::String:
      return "string";
    case Type::Integer:
      return "integer";
    case Type::Real:
      return "real";
    case Type::Boolean:
      return "boolean";
    case Type::Date:
      return "date";
    case Type::Data:
      return "data";
    case Type::Array:
      return "array";
    case Type::Dictionary:
      return "dictionary";
    case Type::Uid:
      return "UID";
  }
  return "unknown";
}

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
  }
  return {};
}

NumberStatus parseInteger(std::string_view text, bool allowPlus, bool allowHex,
                          std::int64_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || (allowPlus && text[0] == '+'))) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  if (allowHex && text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return NumberStatus::Syntax;
  // Accumulate the magnitude; the most negative value has one more unit than the most positive.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : text) {
    const int digit = hexDigit(c);
    if (digit < 0 || digit >= static_cast<int>(base)) return NumberStatus::Syntax;
    if (magnitude > (limit - static_cast<std::uint64_t>(digit)) / base) overflow = true;
    if (!overflow) magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
  }
  if (overflow) return NumberStatus::Range;
  value =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return NumberStatus::Ok;
}

bool isRealSyntax(std::string_view text) {
  std::string_view word = text;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
  if (equalsIgnoringCase(word, "nan") || equalsIgnoringCase(word, "inf") ||
      equalsIgnoringCase(word, "infinity")) {
    return true;
  }
  return IsDecimalNumber(text);
}

bool matchesPattern(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char p = pattern[i];
    const bool ok = p == '0' ? (c >= '0' && c <= '9') : p == '+' ? (c == '+' || c == '-') : c == p;
    if (!ok) return false;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace kelvarin::plist
