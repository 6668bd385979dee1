#include "plist-manager/xml_writer.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/format.hpp"

namespace kelvarin::plist {

namespace {

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// The length of the UTF-8 sequence at text[i], or 0 when it is not valid UTF-8.
std::size_t utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return length;
}

Error appendEscaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t length = utf8Length(text, i);
    if (length == 0) return Errorf("key %q is not valid UTF-8", text);
    if (length == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' &&
        c != '\r') {
      return Errorf("key %q holds a character that XML cannot represent", text);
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
      default:
        out.append(text.substr(i, length));
    }
    i += length;
  }
  return {};
}

}  // namespace

Result<std::string> encodeXmlPlist(PlistRecord& source) {
  std::vector<PlistBinding> bindings = source.PlistBindings();
  std::stable_sort(bindings.begin(), bindings.end(),
                   [](const PlistBinding& a, const PlistBinding& b) { return a.key < b.key; });
  std::string out(kHeader);
  out.append("\t<dict>\n");
  for (const PlistBinding& binding : bindings) {
    out.append("\t\t<key>");
    if (Error err = appendEscaped(out, binding.key)) return {{}, err};
    out.append("</key>\n\t\t");
    std::visit(
        [&](auto* field) {
          if constexpr (std::is_same_v<decltype(field), bool*>) {
            out.append(*field ? "<true/>" : "<false/>");
          } else {
            out.append(Format("<integer>%v</integer>", *field));
          }
        },
        binding.field);
    out.append("\n");
  }
  out.append("\t</dict>\n</plist>");
  return {out, {}};
}

}  // namespace kelvarin::plist
