// Reading of XML property lists with expat.
//
// No external entity or DTD is ever loaded: there is no external-entity handler and parameter
// entities are not parsed. The document type declaration that property-list files carry is read
// and ignored; a document that declares entities, or refers to one that is not predefined, is
// refused, so no entity is ever expanded.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "plist-manager/binding.hpp"

namespace kelvarin::plist {

// Reads content as an XML property list. Every date must have the form "2024-03-05T14:07:09Z"; one
// kept under a record's key must also be a day and time of the calendar. Content that is no XML
// property list at all (not well-formed XML up to its first element, no element, or a first element
// that property lists do not use) is read as a text property list instead (readTextPlist). Once a
// property-list element has begun, a failure is final: "plist: error parsing XML property list:
// REASON" (REASON being "out of memory" when memory ran out inside the parser).
Result<Document> readXmlPlist(std::string_view content, const Keys& keys);

}  // namespace kelvarin::plist
