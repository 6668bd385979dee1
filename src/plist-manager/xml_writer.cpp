#include "plist-manager/xml_writer.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/format.hpp"
#include "base/utf8.hpp"

namespace kelvarin::plist {

namespace {

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// Whether XML 1.0 allows the character: tab, line feed, carriage return, and everything from
// space on but the surrogates (which UTF-8 cannot hold) and U+FFFE and U+FFFF.
bool xmlAllows(char32_t cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  return cp != 0xFFFE && cp != 0xFFFF;
}

// Appends text with the three characters that XML content may not hold as they stand escaped, and
// a carriage return as a character reference, which XML readers give back as it is (one that
// stands as it is they give as a line feed); what names the text in the message of a text that
// XML cannot hold ("key", "string").
Error appendEscaped(std::string& out, std::string_view text, std::string_view what) {
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    char32_t cp = 0;
    const std::size_t length = Utf8SequenceAt(text, i, cp);
    if (length == 0) return Errorf("%s %q is not valid UTF-8", what, text);
    if (!xmlAllows(cp)) {
      return Errorf("%s %q holds a character that XML cannot represent", what, text);
    }
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '\r':
        out.append("&#13;");
        break;
      default:
        out.append(text.substr(i, length));
    }
    i += length;
  }
  return {};
}

class Writer {
 public:
  Result<std::string> write(const Value& root) {
    out_.assign(kHeader);
    if (Error err = value(root, 1)) return err;
    out_.append("</plist>");
    return std::move(out_);
  }

 private:
  void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }

  // One value at depth, each of its lines ending with a line feed.
  Error value(const Value& v, int depth) {
    indent(depth);
    switch (v.type) {
      case Type::String:
        out_.append("<string>");
        if (Error err = appendEscaped(out_, v.text, "string")) return err;
        out_.append("</string>\n");
        return {};
      case Type::Integer:
        out_.append(Format("<integer>%v</integer>\n", v.integer));
        return {};
      case Type::Boolean:
        out_.append(v.boolean ? "<true/>\n" : "<false/>\n");
        return {};
      case Type::Date: {
        if (!isXmlDate(v.date)) return Errorf("date %s out of range", v.date);
        const Time second = Time::FromUnix(v.date.UnixSeconds(), 0, Zone::UTC());
        out_.append("<date>").append(second.RFC3339()).append("</date>\n");
        return {};
      }
      case Type::Array:
        if (v.items.empty()) {
          out_.append("<array/>\n");
          return {};
        }
        out_.append("<array>\n");
        for (const Value& item : v.items) {
          if (Error err = value(item, depth + 1)) return err;
        }
        indent(depth);
        out_.append("</array>\n");
        return {};
      case Type::Dictionary:
        return dictionary(v.entries, depth);
      case Type::Real:
      case Type::Data:
      case Type::Uid:
        break;
    }
    return Errorf("a value of type %s cannot be written", typeName(v.type));
  }

  Error dictionary(const std::vector<Entry>& entries, int depth) {
    if (entries.empty()) {
      out_.append("<dict/>\n");
      return {};
    }
    std::vector<const Entry*> sorted;
    for (const Entry& entry : entries) sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Entry* a, const Entry* b) { return a->key < b->key; });
    out_.append("<dict>\n");
    for (const Entry* entry : sorted) {
      indent(depth + 1);
      out_.append("<key>");
      if (Error err = appendEscaped(out_, entry->key, "key")) return err;
      out_.append("</key>\n");
      if (Error err = value(entry->value, depth + 1)) return err;
    }
    indent(depth);
    out_.append("</dict>\n");
    return {};
  }

  std::string out_;
};

}  // namespace

Result<std::string> encodeXmlPlist(const Value& root) { return Writer().write(root); }

Result<std::string> encodeXmlPlist(PlistRecord& source) {
  std::vector<Entry> entries;
  for (const PlistBinding& binding : source.PlistBindings()) {
    Entry& entry = entries.emplace_back();
    entry.key = std::string(binding.key);
    std::visit(
        [&](auto* field) {
          using Field = std::remove_pointer_t<decltype(field)>;
          if constexpr (std::is_same_v<Field, bool>) {
            entry.value = Value::Boolean(*field);
          } else if constexpr (std::is_same_v<Field, std::int64_t>) {
            entry.value = Value::Integer(*field);
          } else {
            entry.value = *field;
          }
        },
        binding.field);
  }
  return encodeXmlPlist(Value::Dictionary(std::move(entries)));
}

std::string xmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t length = Utf8SequenceAt(text, i, cp);
    if (length == 0 || !xmlAllows(cp)) {
      AppendUtf8(out, 0xFFFD);
      i += length == 0 ? 1 : length;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace kelvarin::plist
