// The scalars of property lists written as text, as the readers share them: integers, reals,
// dates by their shape, and hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvarin::plist {

enum class NumberStatus { Ok, Syntax, Range };
// A decimal integer with an optional sign (when allowPlus, also "+"), or, when allowHex, "0x"/"0X"
// and hexadecimal digits; either after an optional "-". The value must fit a signed 64-bit.
NumberStatus parseInteger(std::string_view text, bool allowPlus, bool allowHex,
                          std::int64_t& value);
// A decimal real number with optional sign, fraction and exponent, or "nan", "inf", "infinity"
// (any case, optionally signed).
bool isRealSyntax(std::string_view text);
// Whether text has the shape of pattern, in which "0" stands for a decimal digit, "+" for "+" or
// "-", and any other character for itself: "0000-00-00T00:00:00Z".
bool matchesPattern(std::string_view text, std::string_view pattern);
// The value of a hexadecimal digit, or -1.
int hexDigit(char c);

}  // namespace kelvarin::plist
