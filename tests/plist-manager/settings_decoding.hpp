// Helpers for the property-list reader tests: decoding into the settings record, and binary
// fixtures written as hexadecimal text.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "plist-manager/manager.hpp"
#include "system_diagnostics/kelvarin_configuration.hpp"

namespace kelvarin::testing {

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

inline std::string fromHex(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  }
  return bytes;
}

}  // namespace kelvarin::testing
