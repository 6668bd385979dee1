#include "real_outputs.hpp"

#include <cctype>
#include <string_view>

#include "base/format.hpp"
#include "fs/file_system.hpp"

namespace kelvarin::sim {

namespace {

constexpr std::string_view kHeading = "## ";
constexpr std::string_view kNameEnd = " \xE2\x80\x94 ";  // " — " between name and title
constexpr std::string_view kSource = "- Source: ";
constexpr std::string_view kFidelity = "- Fidelity: ";
constexpr std::string_view kBegin = "----- begin\n";
constexpr std::string_view kEnd = "----- end";

std::string_view restOfLine(std::string_view text, std::size_t from) {
  const std::size_t end = text.find('\n', from);
  return text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
}

}  // namespace

Result<std::vector<Sample>> RealOutputs(const std::string& file) {
  const std::string path = std::string(KELVARIN_REAL_OUTPUTS) + "/" + file;
  auto [text, err] = ReadFile(path);
  if (err) return err;
  std::vector<Sample> samples;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::string_view line = restOfLine(text, at);
    const std::size_t next = at + line.size() + 1;
    if (line.starts_with(kHeading)) {
      const std::string_view heading = line.substr(kHeading.size());
      const std::size_t end = heading.find(kNameEnd);
      if (end == std::string_view::npos) {
        return Errorf("%s: heading without a name: %s", path, heading);
      }
      samples.push_back({std::string(heading.substr(0, end)),
                         std::string(heading.substr(end + kNameEnd.size())),
                         {},
                         {},
                         {}});
    } else if (!samples.empty() && line.starts_with(kSource)) {
      samples.back().source = line.substr(kSource.size());
    } else if (!samples.empty() && line.starts_with(kFidelity)) {
      samples.back().fidelity = line.substr(kFidelity.size());
    } else if (!samples.empty() && line == kBegin.substr(0, kBegin.size() - 1)) {
      // The sample runs up to the line "----- end"; the newline before it belongs to it.
      const std::size_t start = at + kBegin.size();
      std::size_t end = start;
      while (end < text.size() && restOfLine(text, end) != kEnd) {
        end = text.find('\n', end);
        end = end == std::string::npos ? text.size() : end + 1;
      }
      if (end >= text.size()) {
        return Errorf("%s: sample %s has no end", path, samples.back().name);
      }
      samples.back().bytes = text.substr(start, end - start);
      at = end + kEnd.size() + 1;
      continue;
    }
    at = next;
  }
  return samples;
}

Result<Sample> RealOutput(const std::string& file, const std::string& name) {
  auto [samples, err] = RealOutputs(file);
  if (err) return err;
  for (auto& sample : samples) {
    if (sample.name == name) return std::move(sample);
  }
  return Errorf("%s holds no sample %s", file, name);
}

Result<std::string> FromHexDump(const std::string& dump) {
  std::string bytes;
  std::size_t at = 0;
  while (at < dump.size()) {
    std::string_view line = restOfLine(dump, at);
    at += line.size() + 1;
    const std::size_t offsetEnd = line.find(' ');
    if (offsetEnd == std::string_view::npos) continue;
    line = line.substr(offsetEnd, line.find('|') - offsetEnd);
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        ++i;
        continue;
      }
      if (i + 1 >= line.size() || !std::isxdigit(static_cast<unsigned char>(line[i])) ||
          !std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
        return Errorf("not a hex dump: %q", line);
      }
      bytes += static_cast<char>(std::stoi(std::string(line.substr(i, 2)), nullptr, 16));
      i += 2;
    }
  }
  return bytes;
}

}  // namespace kelvarin::sim
