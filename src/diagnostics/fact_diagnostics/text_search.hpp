// TextSearcher: finds the earliest occurrence of any of a few fixed texts in a large byte
// string, in one left-to-right pass. The log queries return up to 48 hours of entries (hundreds
// of megabytes), and the markers are rare in them, so the search skips ahead by up to the length
// of the shortest text at each step instead of looking at every byte (a multi-text Horspool
// search keyed on pairs of bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {

class TextSearcher {
 public:
  static constexpr std::size_t kNotFound = std::string_view::npos;

  // The texts are copied; at least one is needed (an empty set finds nothing).
  explicit TextSearcher(std::initializer_list<std::string_view> texts);

  // The position of the earliest occurrence, at or after `from`, of any of the texts in
  // `haystack`, or kNotFound. An empty text occurs at `from` (when from <= haystack.size()).
  std::size_t Find(std::string_view haystack, std::size_t from = 0) const;
  bool In(std::string_view haystack) const { return Find(haystack) != kNotFound; }

 private:
  std::size_t findShort(std::string_view haystack, std::size_t from) const;
  bool matchesAt(std::string_view haystack, std::size_t at) const;

  std::vector<std::string> texts_;
  std::size_t window_ = 0;  // length of the shortest text
  // For each pair of bytes, how far the search window may move on when that pair ends it.
  std::vector<std::uint8_t> shift_;
};

}  // namespace kelvarin
