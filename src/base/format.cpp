#include "base/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/utf8.hpp"

namespace kelvarin {

namespace {

void appendInt(std::string& out, std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

// A finite, positive number as its significant decimal digits: value ≈ 0.DIGITS × 10^point, so
// that point is the number of digits before the decimal point (negative: zeros after it).
struct Decimal {
  char digits[24] = {};
  int count = 0;
  int point = 0;
};

// The decimal in the form "DIGITSeN", which has no decimal point: strtod reads it the same in
// every locale, whatever the locale's radix character.
double readBack(const Decimal& d) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*se%d", d.count, d.digits, d.point - d.count);
  return std::strtod(text, nullptr);
}

// value (finite, positive) rounded to `precision` significant digits. printf's "%.*e" rounds
// correctly; its output is "D.DDDe±XX" with the locale's radix character between the first two
// digits, so only the ASCII digits and the exponent are read from it.
Decimal roundedTo(double value, int precision) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*e", precision - 1, value);
  Decimal d;
  const char* c = text;
  for (; *c != '\0' && *c != 'e'; ++c) {
    if (*c >= '0' && *c <= '9') d.digits[d.count++] = *c;
  }
  d.point = (*c == 'e' ? std::atoi(c + 1) : 0) + 1;
  return d;
}

// The decimal one unit of its last digit away, up or down.
Decimal nextTo(Decimal d, bool up) {
  int i = d.count - 1;
  if (up) {
    for (; i >= 0 && d.digits[i] == '9'; --i) d.digits[i] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {  // 99 -> 100
      d.digits[0] = '1';
      std::fill(d.digits + 1, d.digits + d.count, '0');
      ++d.point;
    }
  } else {
    for (; i > 0 && d.digits[i] == '0'; --i) d.digits[i] = '9';
    if (i == 0 && d.digits[0] == '1') {  // 100 -> 999, one power of ten lower
      d.digits[0] = '9';
      --d.point;
    } else {
      --d.digits[i];
    }
  }
  return d;
}

// The fewest significant digits that read back as value (finite, positive) and, of those, the
// nearest to it. The nearest decimal of each length is tried from one digit up; 17 digits always
// read back. Where value is a power of two, the next lower number is nearer than the next higher
// one, so the nearest decimal can miss on the near side while its neighbour on the far side reads
// back: the neighbour is tried too. At most 17 rounds of snprintf and strtod, a few microseconds:
// real numbers only ever go into messages.
Decimal shortestDecimal(double value) {
  Decimal d;
  for (int precision = 1; precision <= 17; ++precision) {
    d = roundedTo(value, precision);
    const double back = readBack(d);
    if (back == value) break;
    const Decimal other = nextTo(d, back < value);
    if (readBack(other) == value) {
      d = other;
      break;
    }
  }
  while (d.count > 1 && d.digits[d.count - 1] == '0') d.digits[--d.count] = '\0';
  return d;
}

// The shortest text that reads back as the same number: as printf's "%f" or "%e" would write
// the digits, whichever is shorter ("%f" on a tie): 0.001, 1e-04, 123456.789, 1e+16. A whole
// number written in full shows its exact value (12345678901234567168, not ...67000).
void appendShortestReal(std::string& out, double value) {
  if (std::signbit(value)) out.push_back('-');
  if (std::isnan(value)) {
    out.append("nan");
    return;
  }
  if (std::isinf(value)) {
    out.append("inf");
    return;
  }
  value = std::fabs(value);
  if (value == 0) {
    out.push_back('0');
    return;
  }
  const Decimal d = shortestDecimal(value);
  const std::string_view digits(d.digits, static_cast<std::size_t>(d.count));

  std::string scientific(digits.substr(0, 1));
  if (d.count > 1) scientific.append(".").append(digits.substr(1));
  const int exponent = d.point - 1;
  scientific.append(exponent < 0 ? "e-" : "e+");
  if (std::abs(exponent) < 10) scientific.push_back('0');
  scientific.append(std::to_string(std::abs(exponent)));

  std::string fixed;
  if (d.point >= d.count) {
    // A whole number: "%.0f" has no radix character to depend on the locale.
    char text[320];
    const int n = std::snprintf(text, sizeof text, "%.0f", value);
    fixed.assign(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  } else if (d.point > 0) {
    fixed.append(digits.substr(0, d.point)).append(".").append(digits.substr(d.point));
  } else {
    fixed.append("0.").append(static_cast<std::size_t>(-d.point), '0').append(digits);
  }
  out.append(fixed.size() <= scientific.size() ? fixed : scientific);
}

void appendFixedReal(std::string& out, double value) {
  char buffer[512];
  int n = std::snprintf(buffer, sizeof buffer, "%.6f", value);
  if (n > 0) {
    out.append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
  }
}

void appendValue(std::string& out, const FormatArg& arg) {
  switch (arg.kind()) {
    case FormatArg::Kind::Text:
      out.append(arg.text());
      break;
    case FormatArg::Kind::Bool:
      out.append(arg.integer() ? "true" : "false");
      break;
    case FormatArg::Kind::Int:
      appendInt(out, arg.integer());
      break;
    case FormatArg::Kind::Real:
      appendShortestReal(out, arg.real());
      break;
  }
}

void appendVerb(std::string& out, char verb, const FormatArg& arg) {
  switch (verb) {
    case 's':
    case 'v':
    case 't':
      appendValue(out, arg);
      return;
    case 'f':
      if (arg.kind() == FormatArg::Kind::Real) {
        appendFixedReal(out, arg.real());
      } else if (arg.kind() == FormatArg::Kind::Int) {
        appendFixedReal(out, static_cast<double>(arg.integer()));
      } else {
        appendValue(out, arg);
      }
      return;
    case 'q':
      if (arg.kind() == FormatArg::Kind::Text) {
        out.append(Quote(arg.text()));
      } else {
        appendValue(out, arg);
      }
      return;
    default:
      out.append("%!").push_back(verb);
      out.append("(BADVERB)");
      return;
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '"':
          out += "\\\"";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = Utf8SequenceAt(text, i, cp);
    if (n == 0) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
      ++i;
    } else if (cp < 0xA0) {
      // C1 control characters are not printable.
      out += "\\u00";
      out += hex[(cp >> 4) & 0xF];
      out += hex[cp & 0xF];
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  out += '"';
  return out;
}

std::string FormatList(std::string_view format, std::initializer_list<const FormatArg*> args) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 == format.size()) {
      out.append("%!(NOVERB)");
      break;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next == args.end()) {
      out.append("%!").push_back(verb);
      out.append("(MISSING)");
      continue;
    }
    appendVerb(out, verb, **next++);
  }
  if (next != args.end()) {
    out.append("%!(EXTRA ");
    for (bool first = true; next != args.end(); ++next, first = false) {
      if (!first) out.append(", ");
      appendValue(out, **next);
    }
    out.append(")");
  }
  return out;
}

}  // namespace kelvarin
