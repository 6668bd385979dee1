#include "version-manager/device_version_manager.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "base/format.hpp"

namespace kelvarin {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Every Unicode white-space character, encoded in UTF-8.
// clang-format off
constexpr std::string_view kWhiteSpace[] = {
    " ", "\t", "\n", "\v", "\f", "\r",
    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};
// clang-format on

// Each white-space sequence starts with a byte that cannot continue another character, so
// matching whole byte sequences at either end never cuts a character in two.
std::string trimWhiteSpace(std::string_view text) {
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    for (std::string_view space : kWhiteSpace) {
      if (text.substr(0, space.size()) == space) {
        text.remove_prefix(space.size());
        trimmed = true;
      }
      if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space) {
        text.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return std::string(text);
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isPieceChar(char c) { return IsAsciiDigit(c) || isLetter(c) || c == '-' || c == '~'; }

// Matches pieces of letters, digits, "-" and "~" separated by single points, starting at pos.
// Returns where the match ends, kNone when there is no piece at pos or a point is not followed
// by one (no later part of a version can begin with a point).
std::size_t matchPieces(std::string_view text, std::size_t pos) {
  for (std::size_t i = pos;;) {
    const std::size_t start = i;
    while (i < text.size() && isPieceChar(text[i])) ++i;
    if (i == start) return kNone;
    if (i == text.size() || text[i] != '.') return i;
    ++i;
  }
}

// A signed 64-bit decimal that is the whole text, else nothing.
std::optional<std::int64_t> readInt64(std::string_view digits) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

struct ParsedVersion {
  std::vector<std::int64_t> release;
  std::string_view preRelease;
  std::string_view metadata;
};

Result<ParsedVersion> parseVersion(std::string_view text) {
  const auto malformed = [&] {
    return Result<ParsedVersion>(Errorf("Malformed version: %s", text));
  };
  ParsedVersion v;
  std::size_t i = 0;
  if (i < text.size() && text[i] == 'v') ++i;

  // The release: numbers separated by single points.
  const std::size_t releaseStart = i;
  for (;;) {
    const std::size_t start = i;
    while (i < text.size() && IsAsciiDigit(text[i])) ++i;
    if (i == start) return malformed();
    if (i + 1 < text.size() && text[i] == '.' && IsAsciiDigit(text[i + 1])) {
      ++i;
      continue;
    }
    break;
  }
  const std::string_view release = text.substr(releaseStart, i - releaseStart);

  // The pre-release runs up to "+" or the end.
  const auto endsPart = [&](std::size_t end) {
    return end != kNone && (end == text.size() || text[end] == '+');
  };
  if (i < text.size() && text[i] != '+') {
    std::size_t start = kNone;
    if (text[i] == '-' && endsPart(matchPieces(text, i + 1))) {
      start = i + 1;
    } else if (isLetter(text[i]) || text[i] == '~' || text[i] == '-') {
      // Without a piece after it, a leading "-" is itself the start of the pre-release.
      start = i;
    }
    const std::size_t end = start == kNone ? kNone : matchPieces(text, start);
    if (!endsPart(end)) return malformed();
    v.preRelease = text.substr(start, end - start);
    i = end;
  }

  if (i < text.size()) {
    if (matchPieces(text, i + 1) != text.size()) return malformed();
    v.metadata = text.substr(i + 1);
  }

  for (std::size_t pos = 0; pos <= release.size();) {
    std::size_t dot = release.find('.', pos);
    if (dot == kNone) dot = release.size();
    const std::string_view digits = release.substr(pos, dot - pos);
    // The grammar has made sure of the digits, so only the range can fail here.
    const auto number = readInt64(digits);
    if (!number) {
      return Errorf("Error parsing version: %s",
                    Format("number %s is out of the signed 64-bit range", digits));
    }
    v.release.push_back(*number);
    pos = dot + 1;
  }
  while (v.release.size() < 3) v.release.push_back(0);
  return v;
}

std::string canonical(const ParsedVersion& v) {
  std::string text;
  for (std::size_t k = 0; k < v.release.size(); ++k) {
    if (k > 0) text.push_back('.');
    text.append(std::to_string(v.release[k]));
  }
  if (!v.preRelease.empty()) text.append("-").append(v.preRelease);
  if (!v.metadata.empty()) text.append("+").append(v.metadata);
  return text;
}

int compareReleases(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
  const std::size_t longest = std::max(a.size(), b.size());
  for (std::size_t k = 0; k < longest; ++k) {
    if (k < a.size() && k < b.size()) {
      if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
      continue;
    }
    // One list has ended: the other is newer unless all that remains of it is zero.
    const auto& rest = k < a.size() ? a : b;
    for (std::size_t r = k; r < rest.size(); ++r) {
      if (rest[r] != 0) return k < a.size() ? 1 : -1;
    }
    return 0;
  }
  return 0;
}

std::vector<std::string_view> splitAtPoints(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t pos = 0;;) {
    const std::size_t dot = text.find('.', pos);
    parts.push_back(text.substr(pos, dot == kNone ? kNone : dot - pos));
    if (dot == kNone) return parts;
    pos = dot + 1;
  }
}

int comparePreReleases(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  const auto aParts = splitAtPoints(a), bParts = splitAtPoints(b);
  const std::size_t longest = std::max(aParts.size(), bParts.size());
  for (std::size_t k = 0; k < longest; ++k) {
    const std::string_view pa = k < aParts.size() ? aParts[k] : "";
    const std::string_view pb = k < bParts.size() ? bParts[k] : "";
    if (pa == pb) continue;
    const auto na = readInt64(pa), nb = readInt64(pb);
    if (pa.empty()) return nb ? -1 : 1;
    if (pb.empty()) return na ? 1 : -1;
    if (na && nb) {
      // "01" and "1" differ as text but not as numbers: the next part decides.
      if (*na != *nb) return *na < *nb ? -1 : 1;
      continue;
    }
    if (na) return -1;
    if (nb) return 1;
    return pa > pb ? 1 : -1;  // byte by byte
  }
  return 0;
}

}  // namespace

Result<int> DeviceVersionManager::Compare(const std::string& a, const std::string& b) const {
  auto [va, errA] = parseVersion(a);
  if (errA) return errA;
  auto [vb, errB] = parseVersion(b);
  if (errB) return errB;

  if (canonical(va) == canonical(vb)) return 0;
  if (va.release != vb.release) return compareReleases(va.release, vb.release);
  if (va.preRelease.empty() && vb.preRelease.empty()) return 0;
  if (va.preRelease.empty()) return 1;
  if (vb.preRelease.empty()) return -1;
  return comparePreReleases(va.preRelease, vb.preRelease);
}

Result<std::string> DeviceVersionManager::Version(const Context& ctx) const {
  auto [output, err] = RunChecked(commandRunner_, ctx, kSwVersPath, {"-productVersion"},
                                  {"%s", "error code from command[%v]: %s"});
  if (err) return err;
  return trimWhiteSpace(output);
}

}  // namespace kelvarin
