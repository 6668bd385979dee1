// Syntax checks shared by the readers of numbers in tool output and settings files.
#pragma once

#include <string_view>

namespace kelvarin {

// A decimal number: an optional sign, digits with an optional fraction (at least one digit in
// all), an optional exponent. Words such as "inf" and "nan" are no decimal numbers.
bool IsDecimalNumber(std::string_view text);

}  // namespace kelvarin
