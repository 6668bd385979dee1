// The status record as an XML property list: one dictionary with a key for each field that holds a
// value, of the field's type (a string, integer, boolean, date, or array of dates).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "status/status_store.hpp"

namespace kelvarin {

// Texts are cut to this many bytes, at a character's start, so that no log text however long makes
// the record too large to read back.
inline constexpr std::size_t kMaxStatusTextBytes = 16384;

// The record in the layout of the tool's property lists (plist::encodeXmlPlist). A text is written
// as plist::xmlText makes it, every byte that is no character XML holds as U+FFFD, with a line
// feed for each carriage return and line feed or lone carriage return (as every XML reader gives
// them back), and one longer than kMaxStatusTextBytes is cut there and ends with "…". Fails only
// for a date outside the years 0000 to 9999, which the record never holds.
Result<std::string> EncodeStatusRecord(const StatusRecord& record);

// Reads a property list in any form (plist::decode) whose root is a dictionary; a key of the
// record's that holds another type counts as absent and is named in WrongTypes, as is an array
// under a list's key that holds anything but dates. An empty text or list counts as absent too.
// Fails as plist::decode does, for content that is no property list or a root of another type.
Result<StoredStatus> DecodeStatusRecord(std::string_view content);

}  // namespace kelvarin
