// Writing of a record as an XML property list, in the layout of the platform's own files: the XML
// declaration, the document type declaration, and one element per line indented by tabs, the
// dictionary's entries sorted by key, no line feed after the last line.
#pragma once

#include <string>

#include "base/result.hpp"
#include "plist-manager/plist_manager.hpp"

namespace kelvarin::plist {

// Fails only for a key that XML cannot hold (invalid UTF-8 or a control character).
Result<std::string> encodeXmlPlist(PlistRecord& source);

}  // namespace kelvarin::plist
