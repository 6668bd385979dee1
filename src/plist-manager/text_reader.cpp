#include "plist-manager/text_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "base/ascii.hpp"
#include "base/format.hpp"
#include "base/utf8.hpp"
#include "plist-manager/scalars.hpp"

namespace kelvarin::plist {

namespace {

bool isUnquoted(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '/' || c == ':' || c == '.' || c == '-';
}

// Collects the UTF-16 units of \U escapes, pairing surrogates; other text is appended as it is.
class StringBuilder {
 public:
  explicit StringBuilder(std::string* out) : out_(out) {}
  void byte(char c) {
    flush();
    if (out_) out_->push_back(c);
  }
  void codePoint(std::uint32_t cp) {
    flush();
    if (out_) AppendUtf8(*out_, cp);
  }
  void unit(std::uint32_t unit) {
    if (const std::optional<char32_t> cp = PairSurrogates(high_, unit)) {
      high_ = 0;
      return codePoint(*cp);
    }
    flush();
    if (IsHighSurrogate(unit)) {
      high_ = unit;
    } else {
      codePoint(unit);
    }
  }
  void flush() {
    if (high_ && out_) AppendUtf8(*out_, 0xFFFD);
    high_ = 0;
  }

 private:
  std::string* out_;
  std::uint32_t high_ = 0;
};

class TextReader {
 public:
  TextReader(std::string_view content, const Keys& keys)
      : text_(content), keys_(keys), document_(keys.emptyDocument()) {}

  Result<Document> read() {
    if (!skipSpace()) return failure();
    if (pos_ < text_.size()) {
      Type root = Type::Dictionary;
      if (!value(0, /*root=*/true, nullptr, root)) return failure();
      document_.rootType = root;
      if (!skipSpace()) return failure();
      if (pos_ < text_.size()) {
        fail("unexpected text after the root value");
        return failure();
      }
    }
    document_.convertStrings = !typed_;
    return std::move(document_);
  }

 private:
  bool fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }
  Result<Document> failure() const {
    const auto line =
        1 + std::count(text_.begin(), text_.begin() + std::min(pos_, text_.size()), '\n');
    return parseError("text", Format("line %v: %s", static_cast<std::int64_t>(line), reason_));
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }

  // Reads the number in up to `most` digits of base at `from` into value and moves past them;
  // false when there is no digit there.
  bool readDigits(std::size_t from, std::size_t most, int base, std::uint32_t& value) {
    const char* first = text_.data() + from;
    const char* last = first + std::min(most, text_.size() - from);
    const char* stop = std::from_chars(first, last, value, base).ptr;
    pos_ = from + static_cast<std::size_t>(stop - first);
    return stop != first;
  }

  // Skips white space and comments ("// to the end of the line", "/* ... */").
  bool skipSpace() {
    while (!atEnd()) {
      if (IsAsciiSpace(peek())) {
        ++pos_;
      } else if (peek() == '/' && peek(1) == '/') {
        const std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (peek() == '/' && peek(1) == '*') {
        const std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return fail("unterminated comment");
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // One value. When out is given (a value that is kept) it receives the value whole; type
  // receives its type.
  bool value(int depth, bool root, Value* out, Type& type) {
    if (out != nullptr && ++kept_ > kMaxKeptValues) {
      return fail(Format("more than %v values under the record's keys",
                         static_cast<std::int64_t>(kMaxKeptValues)));
    }
    const char c = peek();
    if (c == '{') {
      type = Type::Dictionary;
      if (out) out->type = type;
      return dictionary(depth + 1, root, out);
    }
    if (c == '(') {
      type = Type::Array;
      if (out) out->type = type;
      return array(depth + 1, out);
    }
    if (c == '<' && peek(1) == '*') return typed(out, type);
    if (c == '<') {
      type = Type::Data;
      if (out) out->type = type;
      return data();
    }
    type = Type::String;
    if (out) out->type = type;
    if (c == '"' || c == '\'') return quoted(out ? &out->text : nullptr);
    if (isUnquoted(c)) return unquoted(out ? &out->text : nullptr);
    if (atEnd()) return fail("unexpected end of text");
    return fail(Format("unexpected character %q", std::string(1, c)));
  }

  // The root dictionary matches its keys with the wanted ones; a kept one (out) keeps its
  // entries whole.
  bool dictionary(int depth, bool root, Value* out) {
    if (depth > kMaxNesting) return fail(Format("containers nested deeper than %v", kMaxNesting));
    ++pos_;
    for (;;) {
      if (!skipSpace()) return false;
      if (atEnd()) return fail("unterminated dictionary");
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      std::string key;
      std::string* keyText = root || out ? &key : nullptr;
      if (peek() == '"' || peek() == '\'') {
        if (!quoted(keyText)) return false;
      } else if (isUnquoted(peek())) {
        if (!unquoted(keyText)) return false;
      } else {
        return fail("dictionary key is not a string");
      }
      if (!skipSpace()) return false;
      if (peek() != '=') return fail("missing '=' after a dictionary key");
      ++pos_;
      if (!skipSpace()) return false;
      const std::optional<std::size_t> wanted = root ? keys_.find(key) : std::nullopt;
      Value entry;
      Type type = Type::String;
      if (!value(depth, /*root=*/false, wanted || out ? &entry : nullptr, type)) return false;
      if (wanted) {
        document_.found[*wanted] = std::move(entry);
      } else if (out) {
        out->entries.push_back({std::move(key), std::move(entry)});
      }
      if (!skipSpace()) return false;
      if (peek() != ';') return fail("missing ';' after a dictionary value");
      ++pos_;
    }
  }

  // A kept array (out) keeps its elements.
  bool array(int depth, Value* out) {
    if (depth > kMaxNesting) return fail(Format("containers nested deeper than %v", kMaxNesting));
    ++pos_;
    for (;;) {
      if (!skipSpace()) return false;
      if (atEnd()) return fail("unterminated array");
      if (peek() == ')') {
        ++pos_;
        return true;
      }
      Value element;
      Type type = Type::String;
      if (!value(depth, /*root=*/false, out ? &element : nullptr, type)) return false;
      if (out) out->items.push_back(std::move(element));
      if (!skipSpace()) return false;
      if (peek() == ',') {
        ++pos_;
      } else if (peek() != ')') {
        return fail("missing ',' between array elements");
      }
    }
  }

  bool unquoted(std::string* out) {
    const std::size_t start = pos_;
    while (!atEnd() && isUnquoted(peek())) ++pos_;
    if (out) out->assign(text_.substr(start, pos_ - start));
    return true;
  }

  bool quoted(std::string* out) {
    const char quote = text_[pos_++];
    StringBuilder builder(out);
    for (;;) {
      if (atEnd()) return fail("unterminated string");
      const char c = text_[pos_++];
      if (c == quote) break;
      if (c != '\\') {
        builder.byte(c);
        continue;
      }
      if (atEnd()) return fail("unterminated string");
      const char e = text_[pos_++];
      switch (e) {
        case 'a':
          builder.byte('\a');
          break;
        case 'b':
          builder.byte('\b');
          break;
        case 'f':
          builder.byte('\f');
          break;
        case 'n':
          builder.byte('\n');
          break;
        case 'r':
          builder.byte('\r');
          break;
        case 't':
          builder.byte('\t');
          break;
        case 'v':
          builder.byte('\v');
          break;
        case 'U': {
          // Up to four hexadecimal digits: one UTF-16 unit.
          std::uint32_t unit = 0;
          if (!readDigits(pos_, 4, 16, unit)) return fail("\\U without hexadecimal digits");
          builder.unit(unit);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            // Up to three octal digits, this one the first: a character code below 512.
            std::uint32_t code = 0;
            readDigits(pos_ - 1, 3, 8, code);
            builder.codePoint(code);
          } else {
            builder.byte(e);  // \" \' \\ and any other character stand for themselves
          }
      }
    }
    builder.flush();
    return true;
  }

  bool data() {
    ++pos_;
    std::size_t digits = 0;
    for (;;) {
      if (atEnd()) return fail("unterminated data");
      const char c = text_[pos_];
      if (c == '>') break;
      if (hexDigit(c) >= 0) {
        ++digits;
      } else if (!IsAsciiSpace(c)) {
        return fail(Format("invalid character %q in data", std::string(1, c)));
      }
      ++pos_;
    }
    if (digits % 2 != 0) return fail("odd number of hexadecimal digits in data");
    ++pos_;
    return true;
  }

  // <*I…> integer, <*R…> real, <*BY> / <*BN> boolean, <*D…> date.
  bool typed(Value* out, Type& type) {
    typed_ = true;
    pos_ += 2;
    const std::size_t close = text_.find('>', pos_);
    if (atEnd() || close == std::string_view::npos) return fail("unterminated typed value");
    const char kind = text_[pos_];
    const std::string_view body = text_.substr(pos_ + 1, close - pos_ - 1);
    Value value;
    switch (kind) {
      case 'I':
        value.type = Type::Integer;
        switch (parseInteger(body, /*allowPlus=*/true, /*allowHex=*/false, value.integer)) {
          case NumberStatus::Ok:
            break;
          case NumberStatus::Syntax:
            return fail(Format("invalid integer %q", body));
          case NumberStatus::Range:
            return fail(Format("integer %q out of range", body));
        }
        break;
      case 'R':
        value.type = Type::Real;
        if (!isRealSyntax(body)) return fail(Format("invalid real %q", body));
        break;
      case 'B':
        value.type = Type::Boolean;
        if (body != "Y" && body != "N") return fail(Format("invalid boolean %q", body));
        value.boolean = body == "Y";
        break;
      case 'D': {
        value.type = Type::Date;
        if (!matchesPattern(body, "0000-00-00 00:00:00 +0000"))
          return fail(Format("invalid date %q", body));
        if (!out) break;
        // "2024-03-05 14:07:09 +0100" read as "2024-03-05T14:07:09+01:00".
        std::string rfc3339(body.substr(0, 19));
        rfc3339[10] = 'T';
        rfc3339.append(body.substr(20, 3)).append(":").append(body.substr(23, 2));
        auto [date, err] = Time::ParseRFC3339(rfc3339);
        if (err || !isXmlDate(date)) return fail(Format("invalid date %q", body));
        value.date = Time::FromUnix(date.UnixSeconds(), 0, Zone::UTC());
        break;
      }
      default:
        return fail(Format("unknown typed value %q", std::string("<*") + kind));
    }
    pos_ = close + 1;
    type = value.type;
    if (out) *out = std::move(value);
    return true;
  }

  std::string_view text_;
  const Keys& keys_;
  Document document_;
  std::size_t pos_ = 0;
  std::size_t kept_ = 0;  // values kept so far
  bool typed_ = false;
  std::string reason_;
};

}  // namespace

Result<Document> readTextPlist(std::string_view content, const Keys& keys) {
  return TextReader(content, keys).read();
}

}  // namespace kelvarin::plist
