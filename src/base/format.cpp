#include "base/format.hpp"

#include <charconv>
#include <cstdio>

#include "base/utf8.hpp"

namespace kelvarin {

namespace {

void appendInt(std::string& out, std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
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
      appendFixedReal(out, arg.real());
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
