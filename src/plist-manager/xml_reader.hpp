// Reading of XML property lists with expat.
//
// No external entity or DTD is ever loaded: there is no external-entity handler and parameter
// entities are not parsed. The document type declaration that property-list files carry is read
// and ignored; a document that declares entities, or refers to one that is not predefined, is
// refused, so no entity is ever expanded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "plist-manager/binding.hpp"

namespace kelvarin::plist {

// Reads content as an XML property list. Returns nothing when the content is no XML property list
// at all: not well-formed XML up to its first element, no element, or a first element that
// property lists do not use; the caller then reads it as a text property list. Once a
// property-list element has begun, a failure is final: "plist: error parsing XML property list:
// REASON".
std::optional<Result<Document>> readXmlPlist(std::string_view content, const Keys& keys);

struct Entry;

// One value of a property list read whole, with everything below it.
struct Node {
  Type type = Type::Dictionary;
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

// Reads content as an XML property list whole, with the checks and failures of readXmlPlist; for
// files of the tool's own making, such as its LaunchDaemon, which are small and trusted (the
// settings file is read through a record instead). Content that is no XML property list at all
// fails with "plist: error parsing XML property list: not an XML property list".
Result<Node> readXmlTree(std::string_view content);

}  // namespace kelvarin::plist
