// Writing of property lists in the XML form, in the layout of the platform's own files: the XML
// declaration, the document type declaration, and one element per line indented by tabs, each
// dictionary's entries sorted by key in byte order, an empty container as one element
// ("<array/>"), no line feed after the last line.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "plist-manager/plist_manager.hpp"
#include "plist-manager/value.hpp"

namespace kelvarin::plist {

// Writes root as a whole document; a date in UTC to the second ("2024-03-05T14:07:09Z"). Fails
// for a key or string that XML cannot hold (not valid UTF-8, or holding a character that XML 1.0
// does not allow), for a date outside the years 0000 to 9999, and for a real, data or UID, which
// no file of the tool holds.
Result<std::string> encodeXmlPlist(const Value& root);

// The record as a dictionary of its fields under their keys, written by the above. A
// plist::Value field is written as it stands.
Result<std::string> encodeXmlPlist(PlistRecord& source);

// text with each byte that is no part of well-formed UTF-8, and each character that XML 1.0
// cannot hold, replaced by U+FFFD: a text that the writer takes, whatever it held before.
std::string xmlText(std::string_view text);

}  // namespace kelvarin::plist
