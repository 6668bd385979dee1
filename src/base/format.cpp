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
    case FormatKind::Text:
      out.append(arg.text());
      break;
    case FormatKind::Bool:
      out.append(arg.integer() ? "true" : "false");
      break;
    case FormatKind::Int:
      appendInt(out, arg.integer());
      break;
    case FormatKind::Real:
      appendFixedReal(out, arg.real());
      break;
  }
}

// The name of a kind in the mark of a verb given an argument it does not take.
std::string_view kindName(FormatKind kind) {
  switch (kind) {
    case FormatKind::Text:
      return "string";
    case FormatKind::Bool:
      return "bool";
    case FormatKind::Int:
      return "int";
    case FormatKind::Real:
      return "float64";
  }
  return "?";
}

void appendVerb(std::string& out, char verb, const FormatArg& arg) {
  const unsigned kinds = FormatVerbKinds(verb);
  if (kinds == 0) {
    out.append("%!").push_back(verb);
    out.append("(BADVERB)");
  } else if ((kinds & FormatKindBit(arg.kind())) == 0) {
    out.append("%!").push_back(verb);
    out.append("(").append(kindName(arg.kind())).append("=");
    appendValue(out, arg);
    out.append(")");
  } else if (verb == 'q') {
    out.append(Quote(arg.text()));
  } else {
    // Every other verb prints the kinds it takes as %v does.
    appendValue(out, arg);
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
  ScanFormat(format, [&](const FormatPiece& piece) {
    switch (piece.type) {
      case FormatPiece::Type::Literal:
        out.append(piece.literal);
        return;
      case FormatPiece::Type::LonePercent:
        out.append("%!(NOVERB)");
        return;
      case FormatPiece::Type::Verb:
        break;
    }
    if (next == args.end()) {
      out.append("%!").push_back(piece.verb);
      out.append("(MISSING)");
      return;
    }
    appendVerb(out, piece.verb, **next++);
  });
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
