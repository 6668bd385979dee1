#include "base/format.hpp"

#include <charconv>
#include <cstdio>

namespace kelvarin {

namespace {

void appendInt(std::string& out, std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void appendShortestReal(std::string& out, double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec == std::errc()) out.append(buffer, end);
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

// Length of the valid UTF-8 sequence at text[i], 0 when the bytes there are not one.
std::size_t utf8Length(std::string_view text, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t n;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return 0;
  }
  return n;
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
    const std::size_t n = utf8Length(text, i, cp);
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
