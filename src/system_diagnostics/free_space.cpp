#include "system_diagnostics/free_space.hpp"

#include <cmath>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "base/format.hpp"
#include "base/number.hpp"

namespace kelvarin {

namespace {

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsAsciiSpace(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsAsciiSpace(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

Result<double> parseNumber(std::string_view text) {
  if (!IsDecimalNumber(text)) return Errorf("parsing %q: invalid syntax", text);
  // The classic locale reads "." as the decimal point whatever the machine's settings.
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  double value = 0;
  in >> value;
  if (in.fail()) return Errorf("parsing %q: value out of range", text);
  return value;
}

// The size units that diskutil prints, as powers of 1000 bytes. Longer names first, so that
// "12.5GB" is read as GB and not as B.
struct SizeUnit {
  std::string_view name;
  int power;
};
constexpr SizeUnit kSizeUnits[] = {{"KB", 1}, {"MB", 2}, {"GB", 3}, {"TB", 4}, {"PB", 5}, {"B", 0}};
constexpr int kGigabytePower = 3;

const SizeUnit* unitNamed(std::string_view name) {
  for (const SizeUnit& unit : kSizeUnits) {
    if (unit.name == name) return &unit;
  }
  return nullptr;
}

}  // namespace

Result<double> ParseFreeSpace(std::string_view output) {
  std::vector<std::string_view> lineFields;
  for (std::size_t start = 0; start <= output.size();) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    start = end + 1;
    if (line.find("Free Space") == std::string_view::npos) continue;
    lineFields = fields(line);
    if (lineFields.size() >= 4) break;
    lineFields.clear();
  }
  if (lineFields.empty()) return Error::New("unable to find free space information");

  std::string_view number = lineFields[3];
  int power = kGigabytePower;
  const SizeUnit* glued = nullptr;
  for (const SizeUnit& unit : kSizeUnits) {
    // Glued only right after the number's last digit or point: "GB" alone is no "G" of bytes.
    if (number.size() > unit.name.size() && number.ends_with(unit.name)) {
      const char last = number[number.size() - unit.name.size() - 1];
      if (IsAsciiDigit(last) || last == '.') glued = &unit;
      break;
    }
  }
  if (glued != nullptr) {
    number.remove_suffix(glued->name.size());
    power = glued->power;
  } else if (lineFields.size() >= 5) {
    if (const SizeUnit* unit = unitNamed(lineFields[4])) power = unit->power;
  }

  auto [value, err] = parseNumber(number);
  if (err) return err;
  for (int p = power; p > kGigabytePower; --p) value *= 1000;
  for (int p = power; p < kGigabytePower; ++p) value /= 1000;
  if (!std::isfinite(value)) return Errorf("parsing %q: value out of range", number);
  return value;
}

}  // namespace kelvarin
