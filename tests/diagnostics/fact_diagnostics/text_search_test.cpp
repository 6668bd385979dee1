#include "diagnostics/fact_diagnostics/text_search.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kelvarin {
namespace {

// The earliest position at or after `from` where any of the texts starts, the slow way.
std::size_t naiveFind(const std::vector<std::string>& texts, std::string_view haystack,
                      std::size_t from) {
  std::size_t best = std::string_view::npos;
  for (const auto& text : texts) best = std::min(best, haystack.find(text, from));
  return best;
}

TEST(TextSearcher, FindsWhatASimpleSearchFinds) {
  // Small alphabets make overlapping and near-miss occurrences frequent.
  const std::vector<std::vector<std::string>> sets = {
      {"ab"},
      {"abab", "ba", "bbb"},
      {"aab\nb", "baab", "abba"},
      {"a"},
      {"ab", ""},
      {"received response, status 200",
       "Processing server request:", "Unable to create MDM identity"},
  };
  std::mt19937 random(20240305);
  for (const auto& texts : sets) {
    const TextSearcher searcher = texts.size() == 1   ? TextSearcher{texts[0]}
                                  : texts.size() == 2 ? TextSearcher{texts[0], texts[1]}
                                                      : TextSearcher{texts[0], texts[1], texts[2]};
    for (int round = 0; round < 2000; ++round) {
      std::string haystack;
      const std::size_t length = random() % 120;
      while (haystack.size() < length) {
        // Mostly single letters, sometimes a whole text or a piece of one.
        const auto pick = random() % 10;
        if (pick < 7) {
          haystack += "ab\n"[random() % 3];
        } else {
          const std::string& text = texts[random() % texts.size()];
          haystack += text.substr(0, random() % (text.size() + 1));
        }
      }
      const std::size_t from = random() % (haystack.size() + 2);
      ASSERT_EQ(searcher.Find(haystack, from), naiveFind(texts, haystack, from))
          << "texts[0]=" << texts[0] << " haystack=" << haystack << " from=" << from;
    }
  }
}

TEST(TextSearcher, HandlesTheEdgesOfTheHaystack) {
  const TextSearcher searcher{"needle", "pin"};
  EXPECT_EQ(searcher.Find("needle"), 0u);
  EXPECT_EQ(searcher.Find("xxpin"), 2u);
  EXPECT_EQ(searcher.Find("needl"), TextSearcher::kNotFound);
  EXPECT_EQ(searcher.Find(""), TextSearcher::kNotFound);
  EXPECT_EQ(searcher.Find("pin", 1), TextSearcher::kNotFound);
  EXPECT_EQ(searcher.Find("pin", 4), TextSearcher::kNotFound);
  EXPECT_EQ(searcher.Find("pin", TextSearcher::kNotFound), TextSearcher::kNotFound);
  EXPECT_EQ(TextSearcher{}.Find("anything"), TextSearcher::kNotFound);
}

}  // namespace
}  // namespace kelvarin
