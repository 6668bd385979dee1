// The tool's XML property-list reader, keeping the whole document: for tests that check files of
// the tool's own making, such as its LaunchDaemon, value by value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "plist-manager/binding.hpp"

namespace kelvarin::testing {

struct Entry;

// One value of a property list read whole, with everything below it.
struct Node {
  plist::Type type = plist::Type::Dictionary;
  bool boolean = false;        // Boolean
  std::int64_t integer = 0;    // Integer
  std::string text;            // String; Real and Date as written
  std::vector<Node> items;     // Array
  std::vector<Entry> entries;  // Dictionary, in the document's order

  // The value under key in a dictionary (the last one when the key repeats), or null.
  const Node* Find(std::string_view key) const;
};

// A dictionary's key and its value.
struct Entry {
  std::string key;
  Node value;
};

// Reads content as an XML property list whole, with the reader's checks and failures. Content
// that is no XML property list at all fails with "plist: error parsing XML property list: not an
// XML property list".
Result<Node> readXmlTree(std::string_view content);

}  // namespace kelvarin::testing
