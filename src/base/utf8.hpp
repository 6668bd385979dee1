// UTF-8, read and written the one way the tool's texts need it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvarin {

// The length of the well-formed UTF-8 sequence that begins at text[i] (1 for an ASCII byte), its
// code point going to cp; 0 when the bytes there are none: a stray continuation byte, an overlong
// form, a surrogate, a value beyond U+10FFFF, or a sequence cut off by the end of the text.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t& cp);

// Appends code point cp as UTF-8 (U+FFFD for a surrogate or a value beyond U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace kelvarin
