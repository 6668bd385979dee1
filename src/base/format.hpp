// Format / Errorf: printf-style formatting with the tool's own message texts as they stand
// ("error code from command[%v]: %s"). Verbs, and the kinds of argument each takes:
//   %s  a text: a byte string as its bytes, an error as its message, a value with String() as
//       that text
//   %v  any argument: a boolean as "true"/"false", an integer in decimal, a text as %s writes
//       it, a real number as %f writes it
//   %t  a boolean, as "true"/"false"
//   %f  a real number, with six decimals (printf's "%.6f")
//   %q  a text, in double quotes with special characters escaped
//   %%  a per-cent sign (takes no argument)
// A format text written in the code is checked when the code compiles: a text whose verbs do not
// match its arguments in number, that gives a verb an argument of a kind it does not take, that
// holds a verb not listed above, or that ends in a lone "%" does not compile. A text known only
// at run time is passed as RuntimeFormat(text) and checked as it is printed: a verb without an
// argument prints "%!v(MISSING)"; a verb given a kind it does not take prints that kind and the
// argument as %v writes it, "%!t(int=5)" (the kinds are named string, bool, int and float64);
// arguments without a verb are appended as "%!(EXTRA ...)"; an unknown verb takes its argument
// and prints "%!c(BADVERB)"; a lone "%" at the end prints "%!(NOVERB)". Nothing ever throws.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kelvarin {

// The kinds of argument that the verbs tell apart.
enum class FormatKind { Text, Bool, Int, Real };

// The types Format takes, each of one kind: texts (anything that gives a string_view, an Error,
// a value that knows its own text form through String()), bool, the integer types but char, and
// double and float.
template <class T>
concept FormatText = std::convertible_to<const T&, std::string_view> || std::same_as<T, Error> ||
                     requires(const T& t) {
                       { t.String() } -> std::convertible_to<std::string>;
                     };
template <class T>
concept FormatInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;
template <class T>
concept FormatReal = std::same_as<T, double> || std::same_as<T, float>;
template <class T>
concept Formattable = FormatText<T> || std::same_as<T, bool> || FormatInteger<T> || FormatReal<T>;

// The kind of an argument of type T: the one place that decides it, for the compile-time check
// and for FormatArg alike.
template <class T>
consteval FormatKind FormatKindOf() {
  static_assert(Formattable<T>,
                "Format takes texts, errors, values with String(), booleans, integers but char, "
                "and real numbers");
  if constexpr (std::same_as<T, bool>) {
    return FormatKind::Bool;
  } else if constexpr (FormatInteger<T>) {
    return FormatKind::Int;
  } else if constexpr (FormatReal<T>) {
    return FormatKind::Real;
  } else {
    return FormatKind::Text;
  }
}

// The kinds of argument a verb takes, one bit (FormatKindBit) for each; none for a character
// that is no verb. The one table of the verbs.
constexpr unsigned FormatKindBit(FormatKind kind) { return 1U << static_cast<unsigned>(kind); }
constexpr unsigned FormatVerbKinds(char verb) {
  switch (verb) {
    case 's':
    case 'q':
      return FormatKindBit(FormatKind::Text);
    case 't':
      return FormatKindBit(FormatKind::Bool);
    case 'f':
      return FormatKindBit(FormatKind::Real);
    case 'v':
      return FormatKindBit(FormatKind::Text) | FormatKindBit(FormatKind::Bool) |
             FormatKindBit(FormatKind::Int) | FormatKindBit(FormatKind::Real);
    default:
      return 0;
  }
}

// One piece of a format text, as ScanFormat hands them out.
struct FormatPiece {
  enum class Type {
    Literal,      // text to print as it stands
    Verb,         // "%" and the character after it, a verb or not
    LonePercent,  // a "%" that ends the text
  };
  Type type;
  std::string_view literal;  // of a Literal; "%%" gives the second "%" as the start of one
  char verb = 0;             // of a Verb
};

// Reads a format text from its start and hands each piece to onPiece in order. FormatList prints
// what it hands out and the compile-time check judges it: both read a text through this one
// function, so they cannot disagree about where its verbs are.
template <class OnPiece>
constexpr void ScanFormat(std::string_view format, OnPiece&& onPiece) {
  std::size_t literal = 0;  // where the literal text not yet handed out begins
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i > literal) {
      onPiece(FormatPiece{FormatPiece::Type::Literal, format.substr(literal, i - literal)});
    }
    if (i + 1 == format.size()) {
      onPiece(FormatPiece{FormatPiece::Type::LonePercent, {}});
      return;
    }
    ++i;
    if (format[i] == '%') {
      literal = i;  // the second "%" is literal text, and is passed over as such
      continue;
    }
    onPiece(FormatPiece{FormatPiece::Type::Verb, {}, format[i]});
    literal = i + 1;
  }
  if (literal < format.size()) {
    onPiece(FormatPiece{FormatPiece::Type::Literal, format.substr(literal)});
  }
}

// What is wrong with a format text for arguments of given kinds: the first fault in reading
// order, and FewerVerbsThanArguments only when there is no other.
enum class FormatProblem {
  None,
  MoreVerbsThanArguments,
  FewerVerbsThanArguments,
  UnknownVerb,
  LonePercentAtEnd,
  WrongKind,  // a verb given an argument of a kind it does not take
};

namespace format_check {

struct Verdict {
  FormatProblem problem = FormatProblem::None;
  char verb = 0;  // the verb at fault, for UnknownVerb and WrongKind
};

constexpr Verdict judge(std::string_view format, std::initializer_list<FormatKind> kinds) {
  Verdict verdict;
  std::size_t verbs = 0;
  ScanFormat(format, [&](const FormatPiece& piece) {
    if (verdict.problem != FormatProblem::None) return;
    if (piece.type == FormatPiece::Type::LonePercent) {
      verdict = {FormatProblem::LonePercentAtEnd};
    } else if (piece.type == FormatPiece::Type::Verb) {
      if (FormatVerbKinds(piece.verb) == 0) {
        verdict = {FormatProblem::UnknownVerb, piece.verb};
      } else if (verbs == kinds.size()) {
        verdict = {FormatProblem::MoreVerbsThanArguments, piece.verb};
      } else if ((FormatVerbKinds(piece.verb) & FormatKindBit(kinds.begin()[verbs])) == 0) {
        verdict = {FormatProblem::WrongKind, piece.verb};
      }
      ++verbs;
    }
  });
  if (verdict.problem == FormatProblem::None && verbs < kinds.size()) {
    verdict = {FormatProblem::FewerVerbsThanArguments};
  }
  return verdict;
}

// The compile-time check of a format text stops at a call of one of these: none can run while
// compiling, so the compiler refuses the text and its message names the call, which says why.
inline void formatHasMoreVerbsThanArguments() {}
inline void formatHasFewerVerbsThanArguments() {}
inline void formatHasAnUnknownVerb() {}
inline void formatEndsInALonePercentSign() {}
inline void formatVerbSWantsAText() {}
inline void formatVerbQWantsAText() {}
inline void formatVerbTWantsABoolean() {}
inline void formatVerbFWantsARealNumber() {}

// Stops the compilation at a text with a problem.
consteval void refuse(Verdict verdict) {
  switch (verdict.problem) {
    case FormatProblem::None:
      return;
    case FormatProblem::MoreVerbsThanArguments:
      return formatHasMoreVerbsThanArguments();
    case FormatProblem::FewerVerbsThanArguments:
      return formatHasFewerVerbsThanArguments();
    case FormatProblem::UnknownVerb:
      return formatHasAnUnknownVerb();
    case FormatProblem::LonePercentAtEnd:
      return formatEndsInALonePercentSign();
    case FormatProblem::WrongKind:
      if (verdict.verb == 's') return formatVerbSWantsAText();
      if (verdict.verb == 'q') return formatVerbQWantsAText();
      if (verdict.verb == 't') return formatVerbTWantsABoolean();
      return formatVerbFWantsARealNumber();
  }
}

}  // namespace format_check

// What the compile-time check finds wrong with format for arguments of the types Args, in a
// constant expression: the tests hold each refusal of the check as a static_assert.
template <class... Args>
constexpr FormatProblem FormatProblemOf(std::string_view format) {
  return format_check::judge(format, {FormatKindOf<Args>()...}).problem;
}

// One argument of Format, as FormatList reads it. It views the text of its argument rather than
// copying it, so it lives only within the call of Format that made it.
class FormatArg {
 public:
  template <Formattable T>
  explicit FormatArg(const T& value) : kind_(FormatKindOf<T>()) {
    if constexpr (FormatKindOf<T>() == FormatKind::Bool) {
      int_ = value ? 1 : 0;
    } else if constexpr (FormatKindOf<T>() == FormatKind::Int) {
      int_ = static_cast<std::int64_t>(value);
    } else if constexpr (FormatKindOf<T>() == FormatKind::Real) {
      real_ = value;
    } else if constexpr (std::convertible_to<const T&, std::string_view>) {
      text_ = value;
    } else if constexpr (std::same_as<T, Error>) {
      text_ = value.Message();
    } else {
      // A value that knows its own text form (a point in time).
      owned_ = value.String();
      text_ = owned_;
    }
  }

  // A FormatArg made from a value with String() holds that text itself and views it through
  // text_; a copy would view the original's text, which may be gone by the time it is read.
  FormatArg(const FormatArg&) = delete;
  FormatArg& operator=(const FormatArg&) = delete;

  FormatKind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  std::int64_t integer() const { return int_; }
  double real() const { return real_; }

 private:
  FormatKind kind_;
  std::string owned_;
  std::string_view text_;
  std::int64_t int_ = 0;
  double real_ = 0;
};

std::string FormatList(std::string_view format, std::initializer_list<const FormatArg*> args);

// A format text known only at run time, passed on unchecked: Format(RuntimeFormat(text), ...).
struct RuntimeFormat {
  explicit RuntimeFormat(std::string_view format) : text(format) {}
  std::string_view text;
};

// A format text for arguments of the kinds Kinds, in order. One made from a text in the code (a
// literal, or a constexpr string_view) is checked as the code compiles; one made from a
// RuntimeFormat is not. Code names it as FormatString<Args...>, by the arguments' types.
template <FormatKind... Kinds>
class CheckedFormat {
 public:
  consteval CheckedFormat(const char* text) : text_(text) {
    format_check::refuse(format_check::judge(text_, {Kinds...}));
  }
  consteval CheckedFormat(std::string_view text) : text_(text) {
    format_check::refuse(format_check::judge(text_, {Kinds...}));
  }
  CheckedFormat(RuntimeFormat format) : text_(format.text) {}

  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// The format text for arguments of the types Args. As the type of a parameter before the
// arguments it names them without taking part in deducing them (they stand inside FormatKindOf),
// so that the arguments decide which check the text gets.
template <class... Args>
using FormatString = CheckedFormat<FormatKindOf<Args>()...>;

template <class... Args>
std::string Format(FormatString<Args...> format, const Args&... args) {
  // Each FormatArg is a temporary of this full expression, so it lives until FormatList has
  // returned and its address may be handed over; no argument is copied or held beyond the call.
  return FormatList(format.text(), {&static_cast<const FormatArg&>(FormatArg(args))...});
}

template <class... Args>
Error Errorf(FormatString<Args...> format, const Args&... args) {
  return Error::New(Format(format, args...));
}

// A text in double quotes with special characters escaped, as %q prints it.
std::string Quote(std::string_view text);

}  // namespace kelvarin
