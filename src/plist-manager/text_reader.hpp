// Reading of old-style text property lists: the OpenStep form (dictionaries, arrays, quoted and
// unquoted strings, <hex data>, comments) and its GNUstep extension with typed values (<*I…>,
// <*R…>, <*B…>, <*D…>).
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "plist-manager/binding.hpp"

namespace kelvarin::plist {

// Reads content as a text property list. An empty document, or one of only white space and
// comments, is an empty dictionary. A GNUstep date kept under a record's key must be a day and time
// of the calendar, its offset applied, in the years 0000 to 9999. In the OpenStep form every scalar
// is a string, so the document asks for string conversion; a document with any GNUstep typed value
// stays strict. Failures are "plist: error parsing text property list: line N: REASON".
Result<Document> readTextPlist(std::string_view content, const Keys& keys);

}  // namespace kelvarin::plist
