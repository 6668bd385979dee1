#include "diagnostics/fact_diagnostics/text_search.hpp"

#include <algorithm>
#include <cstring>

namespace kelvarin {

namespace {
// The shift table is indexed by two bytes and holds shifts of at most 255.
constexpr std::size_t kMaxWindow = 256;

unsigned pairAt(const unsigned char* bytes) { return (unsigned{bytes[0]} << 8) | bytes[1]; }
}  // namespace

TextSearcher::TextSearcher(std::initializer_list<std::string_view> texts)
    : texts_(texts.begin(), texts.end()) {
  if (texts_.empty()) return;
  window_ = kMaxWindow;
  for (const auto& text : texts_) window_ = std::min(window_, text.size());
  if (window_ < 2) return;  // too short to key on pairs: findShort looks at every position

  // A window whose last two bytes appear nowhere in the first window_ bytes of any text can move
  // on by window_ - 1; otherwise by the distance that lines up the nearest such pair.
  shift_.assign(1u << 16, static_cast<std::uint8_t>(window_ - 1));
  for (const auto& text : texts_) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t q = 0; q + 2 <= window_; ++q) {
      auto& shift = shift_[pairAt(bytes + q)];
      shift = std::min(shift, static_cast<std::uint8_t>(window_ - 2 - q));
    }
  }
}

bool TextSearcher::matchesAt(std::string_view haystack, std::size_t at) const {
  for (const auto& text : texts_) {
    if (text.size() <= haystack.size() - at &&
        std::memcmp(haystack.data() + at, text.data(), text.size()) == 0) {
      return true;
    }
  }
  return false;
}

std::size_t TextSearcher::findShort(std::string_view haystack, std::size_t from) const {
  for (std::size_t at = from; at <= haystack.size(); ++at) {
    if (matchesAt(haystack, at)) return at;
  }
  return kNotFound;
}

std::size_t TextSearcher::Find(std::string_view haystack, std::size_t from) const {
  if (texts_.empty() || from > haystack.size()) return kNotFound;
  if (shift_.empty()) return findShort(haystack, from);

  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t size = haystack.size();
  std::size_t at = from;
  while (size - at >= window_) {
    const std::uint8_t shift = shift_[pairAt(bytes + at + window_ - 2)];
    if (shift != 0) {
      at += shift;
    } else if (matchesAt(haystack, at)) {
      return at;
    } else {
      ++at;
    }
  }
  return kNotFound;
}

}  // namespace kelvarin
