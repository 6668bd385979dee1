// Reading of binary property lists ("bplist00" and "bplist01").
//
// The content is treated as hostile: the trailer, every offset, reference and length is checked
// against the bytes it may use, dictionary keys must be strings, and the object graph reached from
// the top object is walked once, refusing reference cycles and containers nested deeper than
// kMaxNesting. Each object is walked at most once however often it is referenced, so the work
// stays proportional to the size of the content. The values under the record's keys are then
// read whole, each reference again, up to kMaxKeptValues of them and kMaxKeptTextBytes of their
// text. A date (seconds since 2001-01-01 in UTC, a real number) keeps its nanoseconds; one outside
// the years 0000 to 9999 is refused.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "plist-manager/binding.hpp"

namespace kelvarin::plist {

// Reads content, which begins with "bplist". Failures are "plist: error parsing binary property
// list: REASON".
Result<Document> readBinaryPlist(std::string_view content, const Keys& keys);

}  // namespace kelvarin::plist
