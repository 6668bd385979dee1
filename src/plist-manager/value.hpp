// plist::Value: one value of a property list with everything below it. The readers hand over
// what stands under a record's keys in this form, and the XML writer writes any such value as a
// whole document, a record's dictionary as well as the status record's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"

namespace kelvarin::plist {

enum class Type { String, Integer, Real, Boolean, Date, Data, Array, Dictionary, Uid };

// The name under which messages cite a property-list type: "string", "integer", "dictionary", ...
std::string_view typeName(Type type);

// Whether a date lies in the years 0000 to 9999 (UTC), the dates that the XML form's four digits
// of the year can hold; the readers refuse others, and so does the writer.
bool isXmlDate(const Time& time);

struct Entry;

// Reals, data and UIDs keep their type alone (a UID also its number): no record of the tool
// holds one, and the writer refuses them.
struct Value {
  Type type = Type::String;
  bool boolean = false;        // Boolean
  std::int64_t integer = 0;    // Integer and Uid
  std::string text;            // String
  Time date;                   // Date, in UTC
  std::vector<Value> items;    // Array
  std::vector<Entry> entries;  // Dictionary, in the document's order

  static Value String(std::string text);
  static Value Integer(std::int64_t integer);
  static Value Boolean(bool boolean);
  static Value Date(const Time& time);
  static Value Array(std::vector<Value> items);
  static Value Dictionary(std::vector<Entry> entries);
};

// A dictionary's key and its value.
struct Entry {
  std::string key;
  Value value;
};

}  // namespace kelvarin::plist
