// The ASCII character classes that the tool's readers of text share. Unlike <cctype>'s, they do
// not depend on the C library's locale and take a char as it comes, whatever its sign.
#pragma once

namespace kelvarin {

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace kelvarin
