// The simulated Mac's wire format: what the harness hands the fake tools (their answers) and
// what comes back (their calls, the run's outcome). A record is a list of byte strings, each
// written as its length in decimal, a colon, the bytes and a comma, so any byte may appear in an
// argument or an output.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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
    std::size_t i = 0;
    while (i < rest_.size() && rest_[i] >= '0' && rest_[i] <= '9') {
      if (length > rest_.size()) return std::nullopt;
      length = length * 10 + static_cast<std::size_t>(rest_[i] - '0');
      ++i;
    }
    if (i == 0 || i >= rest_.size() || rest_[i] != ':') return std::nullopt;
    ++i;
    if (rest_.size() - i < length + 1 || rest_[i + length] != ',') return std::nullopt;
    std::string field(rest_.substr(i, length));
    rest_.remove_prefix(i + length + 1);
    return field;
  }

  std::optional<long long> NextNumber() {
    const auto field = Next();
    if (!field || field->empty()) return std::nullopt;
    try {
      std::size_t used = 0;
      const long long value = std::stoll(*field, &used);
      if (used != field->size()) return std::nullopt;
      return value;
    } catch (...) {
      return std::nullopt;
    }
  }

 private:
  std::string_view rest_;
};

}  // namespace kelvarin::sim
