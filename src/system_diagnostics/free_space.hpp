// The free space of a volume as `diskutil info` prints it: parsing apart from running the
// tool, so that it can be tested and fuzzed on its own.
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace kelvarin {

// Reads the free space, in gigabytes of 1000^3 bytes, from the output of "diskutil info /": the
// first line that contains "Free Space" and has at least four fields gives the number as its
// fourth field. Its unit (B, KB, MB, GB, TB or PB, in powers of 1000) is glued to the number
// ("12.5GB") or stands in the fifth field ("245.1 GB"); a number without a unit is in gigabytes.
// Errors: "unable to find free space information" when no line counts, or the number reader's
// `parsing "TEXT": invalid syntax` (or `value out of range`). The result is always finite.
Result<double> ParseFreeSpace(std::string_view output);

}  // namespace kelvarin
