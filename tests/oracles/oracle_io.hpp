// The drivers' end of an oracle's pipe (oracle.py holds the other). A request on standard input
// is a row of fields, each its length in decimal, a newline and that many bytes, so that any byte
// may stand in a field. Each request is answered with one line of JSON on standard output; a text
// the tool made from its input (an error message) goes as hexadecimal digits, byte for byte.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kelvarin::testing {

// The next field of standard input, or nothing at its end. A malformed or truncated field stops
// the driver: the script that wrote it is at fault.
inline std::optional<std::string> ReadField() {
  std::string length;
  if (!std::getline(std::cin, length)) return std::nullopt;
  std::size_t size = 0;
  try {
    size = std::stoul(length);
  } catch (const std::exception&) {
    std::cerr << "oracle driver: bad field length \"" << length << "\"\n";
    std::exit(2);
  }
  std::string data(size, '\0');
  if (!std::cin.read(data.data(), static_cast<std::streamsize>(size))) {
    std::cerr << "oracle driver: input ends inside a field\n";
    std::exit(2);
  }
  return data;
}

// A field that must follow the first one of a request.
inline std::string NextField() {
  std::optional<std::string> field = ReadField();
  if (!field) {
    std::cerr << "oracle driver: input ends inside a request\n";
    std::exit(2);
  }
  return *field;
}

inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
  }
  return out;
}

inline void Answer(const nlohmann::json& answer) { std::cout << answer.dump() << '\n'; }

}  // namespace kelvarin::testing
