// The tool's side of the property-list oracle (plist_oracle.py). A request is a document, the
// number of keys to look for, then those keys; the document goes to the reader that
// plist::decode (plist-manager/manager.hpp) picks for it, asked for those keys as a record's
// bindings would ask. The answer is what the reader hands over: {"root": TYPE, "found": [...]}
// with, for each key in order, null when the root dictionary lacks it, else the value kept under
// it: [TYPE], with after the type a boolean's or an integer's value, a string's UTF-8 text in hex,
// a date's seconds since 1970, an array's items or a dictionary's entries (an object of the keys
// in hex, the last of a key that repeats); or {"error": HEX} with the message.
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "oracles/oracle_io.hpp"
#include "plist-manager/binary_reader.hpp"
#include "plist-manager/binding.hpp"
#include "plist-manager/xml_reader.hpp"

namespace {

namespace plist = kelvarin::plist;
using kelvarin::testing::Answer;
using kelvarin::testing::Hex;
using kelvarin::testing::NextField;
using kelvarin::testing::ReadField;

nlohmann::json describe(const plist::Value& value) {
  nlohmann::json out = nlohmann::json::array({plist::typeName(value.type)});
  switch (value.type) {
    case plist::Type::Boolean:
      out.push_back(value.boolean);
      break;
    case plist::Type::Integer:
    case plist::Type::Uid:
      out.push_back(value.integer);
      break;
    case plist::Type::String:
      out.push_back(Hex(value.text));
      break;
    case plist::Type::Date:
      out.push_back(value.date.UnixSeconds());
      break;
    case plist::Type::Array: {
      nlohmann::json items = nlohmann::json::array();
      for (const plist::Value& item : value.items) items.push_back(describe(item));
      out.push_back(items);
      break;
    }
    case plist::Type::Dictionary: {
      nlohmann::json entries = nlohmann::json::object();
      for (const plist::Entry& entry : value.entries)
        entries[Hex(entry.key)] = describe(entry.value);
      out.push_back(entries);
      break;
    }
    case plist::Type::Real:
    case plist::Type::Data:
      break;
  }
  return out;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  for (;;) {
    const std::optional<std::string> document = ReadField();
    if (!document) return 0;
    const std::size_t count = std::stoul(NextField());
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back(NextField());
    // The bindings only name the keys: the readers never touch the fields.
    std::int64_t unused = 0;
    std::vector<kelvarin::PlistBinding> bindings;
    for (const std::string& key : keys) bindings.push_back({key, &unused});
    const plist::Keys wanted(bindings);

    // As plist::decode chooses.
    auto [read, err] = document->substr(0, 6) == "bplist"
                           ? plist::readBinaryPlist(*document, wanted)
                           : plist::readXmlPlist(*document, wanted);
    if (err) {
      Answer({{"error", Hex(err.Message())}});
      continue;
    }
    nlohmann::json found = nlohmann::json::array();
    for (const std::optional<plist::Value>& value : read.found) {
      found.push_back(value ? describe(*value) : nlohmann::json());
    }
    Answer({{"root", plist::typeName(read.rootType)}, {"found", found}});
  }
}
