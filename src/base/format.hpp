// Format / Errorf: printf-style formatting with the tool's own message texts as they stand
// ("error code from command[%v]: %s"). Verbs:
//   %s  a text, byte string or error message as its bytes; a value with String() as that text
//   %v  a boolean as "true"/"false", an integer in decimal, a text as its bytes, a real number
//       as %f writes it
//   %t  a boolean as "true"/"false"
//   %f  a real number with six decimals (printf's "%.6f")
//   %q  a text in double quotes with special characters escaped
//   %%  a per-cent sign
// A verb without an argument prints "%!v(MISSING)"; arguments without a verb are appended as
// "%!(EXTRA ...)"; an unknown verb prints "%!c(BADVERB)". Nothing ever throws.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kelvarin {

// One argument of Format, as FormatList reads it. It views the text of its argument rather than
// copying it, so it lives only within the call of Format that made it.
class FormatArg {
 public:
  enum class Kind { Text, Bool, Int, Real };

  FormatArg(std::string_view text) : kind_(Kind::Text), text_(text) {}
  FormatArg(const std::string& text) : kind_(Kind::Text), text_(text) {}
  FormatArg(const char* text) : kind_(Kind::Text), text_(text) {}
  FormatArg(const Error& err) : kind_(Kind::Text), text_(err.Message()) {}
  FormatArg(bool value) : kind_(Kind::Bool), int_(value ? 1 : 0) {}
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  FormatArg(I value) : kind_(Kind::Int), int_(static_cast<std::int64_t>(value)) {}
  FormatArg(double value) : kind_(Kind::Real), real_(value) {}
  // Values that know their own text form (a point in time).
  template <class T>
    requires requires(const T& t) {
      { t.String() } -> std::convertible_to<std::string>;
    }
  FormatArg(const T& value) : kind_(Kind::Text), owned_(value.String()), text_(owned_) {}

  // A FormatArg made from a value with String() holds that text itself and views it through
  // text_; a copy would view the original's text, which may be gone by the time it is read.
  FormatArg(const FormatArg&) = delete;
  FormatArg& operator=(const FormatArg&) = delete;

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  std::int64_t integer() const { return int_; }
  double real() const { return real_; }

 private:
  Kind kind_;
  std::string owned_;
  std::string_view text_;
  std::int64_t int_ = 0;
  double real_ = 0;
};

std::string FormatList(std::string_view format, std::initializer_list<const FormatArg*> args);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  // Each FormatArg is a temporary of this full expression, so it lives until FormatList has
  // returned and its address may be handed over; no argument is copied or held beyond the call.
  return FormatList(format, {&static_cast<const FormatArg&>(FormatArg(args))...});
}

template <class... Args>
Error Errorf(std::string_view format, const Args&... args) {
  return Error::New(Format(format, args...));
}

// A text in double quotes with special characters escaped, as %q prints it.
std::string Quote(std::string_view text);

}  // namespace kelvarin
