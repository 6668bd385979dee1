#include "plist-manager/xml_writer.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>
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

Error appendEscaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    char32_t cp = 0;
    const std::size_t length = Utf8SequenceAt(text, i, cp);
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
    if (Error err = appendEscaped(out, binding.key)) return err;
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
  return out;
}

}  // namespace kelvarin::plist
