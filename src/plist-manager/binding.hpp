// What the three property-list readers hand over, and how it binds to a record.
//
// A reader checks the whole property list but keeps only what the record needs: the type of the
// root value and, when the root is a dictionary, the last value under each of the record's keys,
// whole (a container with everything in it). The binding then fills the record's fields from
// those values with strict typing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "plist-manager/plist_manager.hpp"
#include "plist-manager/value.hpp"

namespace kelvarin::plist {

// Containers nested deeper than this are refused by every reader, which bounds their recursion.
inline constexpr int kMaxNesting = 128;

// The values a reader keeps under the record's keys, the containers' contents counted one by
// one, are at most this many; a document that holds more there is refused. It bounds the memory
// that a small binary property list can ask for, whose objects may be referenced again and again.
inline constexpr std::size_t kMaxKeptValues = std::size_t{1} << 16;
// The text a binary reader keeps there, strings and dictionary keys counted each time they are
// kept, is at most this many bytes: a string referenced again is copied again, so a file of 1 MiB
// could otherwise ask for gigabytes. Text read once from a file of 1 MiB takes at most 1.5 MiB.
inline constexpr std::size_t kMaxKeptTextBytes = std::size_t{4} << 20;

struct Document {
  Type rootType = Type::Dictionary;
  // True for the OpenStep text form, whose scalars are all strings: a string then converts to
  // a boolean or integer field.
  bool convertStrings = false;
  // One slot per key the reader was asked for, in the same order; the last occurrence counts.
  // The OpenStep form's scalars are strings here.
  std::vector<std::optional<Value>> found;
};

// The keys a reader looks for, in the record's field order.
class Keys {
 public:
  explicit Keys(std::span<const PlistBinding> bindings);
  std::size_t size() const { return keys_.size(); }
  // The index of key among the wanted keys, or nothing.
  std::optional<std::size_t> find(std::string_view key) const;
  // No key longer than this (in bytes) can match, so readers need not keep longer texts.
  std::size_t longest() const { return longest_; }
  Document emptyDocument() const;

 private:
  std::vector<std::string_view> keys_;
  std::size_t longest_ = 0;
};

// "plist: error parsing FORM property list: REASON".
Error parseError(std::string_view form, std::string_view reason);

// Fills target's fields from document, in field order. A field whose key was not found keeps its
// value; a plist::Value field takes the value as it stands, whatever its type. A root that is not
// a dictionary, or a value of the wrong type for a boolean or integer field, fails with the
// type-mismatch message.
Error bind(const Document& document, PlistRecord& target, std::span<const PlistBinding> bindings);

}  // namespace kelvarin::plist
