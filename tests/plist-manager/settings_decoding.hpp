// Helpers for the property-list reader and writer tests: decoding into the settings record, binary
// fixtures written as hexadecimal text, values read whole shown as one line of text, and the lines
// that open every XML property list the tool writes.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "plist-manager/manager.hpp"
#include "plist-manager/value.hpp"
#include "system_diagnostics/kelvarin_configuration.hpp"

namespace kelvarin::testing {

// What every XML property list the tool writes opens with, up to its <plist> element's line.
inline constexpr char kXmlPlistHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// The outcome of decoding into a fresh settings record: its two fields and the error message
// ("" for success).
struct Decoded {
  bool allow = false;
  std::int64_t max = 0;
  std::string error;
  bool operator==(const Decoded&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Decoded& d) {
  return out << "{" << (d.allow ? "true" : "false") << ", " << d.max << ", \"" << d.error << "\"}";
}

inline Decoded decodeSettings(std::string_view content) {
  KelvarinConfiguration config;
  const Error err = plist::decode(content, config);
  return {config.AllowAutomaticSystemDiagnosisCreation, config.MaxNumberOfReports,
          err ? err.Message() : ""};
}

inline Decoded failed(std::string message) { return {false, 0, std::move(message)}; }

// A value and everything below it as one line: "[date 2024-01-02T00:00:00Z, {k: string v}]";
// a date with its nanoseconds when it has any, a real or data by its type alone.
inline std::string describe(const plist::Value& value) {
  switch (value.type) {
    case plist::Type::String:
      return "string " + value.text;
    case plist::Type::Integer:
      return "integer " + std::to_string(value.integer);
    case plist::Type::Uid:
      return "UID " + std::to_string(value.integer);
    case plist::Type::Boolean:
      return value.boolean ? "true" : "false";
    case plist::Type::Date: {
      std::string text = "date " + value.date.RFC3339();
      if (value.date.zone() != Zone::UTC()) text += " (not UTC)";
      return text;
    }
    case plist::Type::Array: {
      std::string text = "[";
      for (const plist::Value& item : value.items) {
        text += (text.size() > 1 ? ", " : "") + describe(item);
      }
      return text + "]";
    }
    case plist::Type::Dictionary: {
      std::string text = "{";
      for (const plist::Entry& entry : value.entries) {
        text += (text.size() > 1 ? ", " : "") + entry.key + ": " + describe(entry.value);
      }
      return text + "}";
    }
    case plist::Type::Real:
    case plist::Type::Data:
      break;
  }
  return std::string(plist::typeName(value.type));
}

inline std::string fromHex(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  }
  return bytes;
}

}  // namespace kelvarin::testing
