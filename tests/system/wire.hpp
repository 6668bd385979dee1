// The simulated Mac's wire format: what the harness hands the fake tools (their answers) and
// what comes back (their calls, the run's outcome). A record is a list of byte strings, each
// written as its length in decimal, a colon, the bytes and a comma, so any byte may appear in an
// argument or an output.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kelvarin::sim {

class WireWriter {
 public:
  WireWriter& Add(std::string_view field) {
    bytes_ += std::to_string(field.size());
    bytes_ += ':';
    bytes_ += field;
    bytes_ += ',';
    return *this;
  }
  WireWriter& Add(long long number) { return Add(std::to_string(number)); }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class WireReader {
 public:
  explicit WireReader(std::string_view bytes) : rest_(bytes) {}

  bool AtEnd() const { return rest_.empty(); }

  // The next field, or nothing when the input ends or is malformed.
  std::optional<std::string> Next() {
    std::size_t length = 0;
    const char* end = rest_.data() + rest_.size();
    const auto [colon, ec] = std::from_chars(rest_.data(), end, length);
    if (ec != std::errc() || colon == end || *colon != ':') return std::nullopt;
    const std::size_t i = static_cast<std::size_t>(colon + 1 - rest_.data());
    if (length >= rest_.size() - i || rest_[i + length] != ',') return std::nullopt;
    std::string field(rest_.substr(i, length));
    rest_.remove_prefix(i + length + 1);
    return field;
  }

  std::optional<long long> NextNumber() {
    const auto field = Next();
    if (!field) return std::nullopt;
    long long value = 0;
    const char* end = field->data() + field->size();
    const auto [stop, ec] = std::from_chars(field->data(), end, value);
    if (ec != std::errc() || stop != end) return std::nullopt;
    return value;
  }

 private:
  std::string_view rest_;
};

}  // namespace kelvarin::sim
