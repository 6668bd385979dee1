#include "plist-manager/value.hpp"

#include <utility>

namespace kelvarin::plist {

std::string_view typeName(Type type) {
  switch (type) {
    case Type::String:
      return "string";
    case Type::Integer:
      return "integer";
    case Type::Real:
      return "real";
    case Type::Boolean:
      return "boolean";
    case Type::Date:
      return "date";
    case Type::Data:
      return "data";
    case Type::Array:
      return "array";
    case Type::Dictionary:
      return "dictionary";
    case Type::Uid:
      return "UID";
  }
  return "unknown";
}

bool isXmlDate(const Time& time) {
  // 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z; the year 0 is a leap year.
  constexpr std::int64_t kEarliest = Time::kZeroUnix - 366 * std::int64_t{86400};
  constexpr std::int64_t kLatest = 253402300799;
  return time.UnixSeconds() >= kEarliest && time.UnixSeconds() <= kLatest;
}

Value Value::String(std::string text) {
  Value value;
  value.type = Type::String;
  value.text = std::move(text);
  return value;
}

Value Value::Integer(std::int64_t integer) {
  Value value;
  value.type = Type::Integer;
  value.integer = integer;
  return value;
}

Value Value::Boolean(bool boolean) {
  Value value;
  value.type = Type::Boolean;
  value.boolean = boolean;
  return value;
}

Value Value::Date(const Time& time) {
  Value value;
  value.type = Type::Date;
  value.date = Time::FromUnix(time.UnixSeconds(), time.Nanosecond(), Zone::UTC());
  return value;
}

Value Value::Array(std::vector<Value> items) {
  Value value;
  value.type = Type::Array;
  value.items = std::move(items);
  return value;
}

Value Value::Dictionary(std::vector<Entry> entries) {
  Value value;
  value.type = Type::Dictionary;
  value.entries = std::move(entries);
  return value;
}

}  // namespace kelvarin::plist
