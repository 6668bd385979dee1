#include "plist-manager/xml_reader.hpp"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/ascii.hpp"
#include "base/format.hpp"
#include "plist-manager/scalars.hpp"
#include "plist-manager/text_reader.hpp"

namespace kelvarin::plist {

namespace {

enum class Element { Plist, Dict, Array, Key, String, Integer, Real, True, False, Date, Data };

struct ElementName {
  std::string_view name;
  Element element;
};

constexpr std::array<ElementName, 11> kElements = {{
    {"plist", Element::Plist},
    {"dict", Element::Dict},
    {"array", Element::Array},
    {"key", Element::Key},
    {"string", Element::String},
    {"integer", Element::Integer},
    {"real", Element::Real},
    {"true", Element::True},
    {"false", Element::False},
    {"date", Element::Date},
    {"data", Element::Data},
}};

std::string_view nameOf(Element element) {
  return kElements[static_cast<std::size_t>(element)].name;
}

std::optional<Element> elementNamed(std::string_view name) {
  for (const ElementName& entry : kElements) {
    if (entry.name == name) return entry.element;
  }
  return std::nullopt;
}

Type typeOf(Element element) {
  switch (element) {
    case Element::Dict:
      return Type::Dictionary;
    case Element::Array:
      return Type::Array;
    case Element::Integer:
      return Type::Integer;
    case Element::Real:
      return Type::Real;
    case Element::True:
    case Element::False:
      return Type::Boolean;
    case Element::Date:
      return Type::Date;
    case Element::Data:
      return Type::Data;
    case Element::Plist:
    case Element::Key:
    case Element::String:
      break;
  }
  return Type::String;
}

// XML's white space is the ASCII one less vertical tab and form feed, which expat refuses
// anywhere in a document, so IsAsciiSpace serves as XML's own here.
bool isBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=' || IsAsciiSpace(c);
}

struct Frame {
  explicit Frame(Element e) : element(e) {}
  Element element;
  bool rootDict = false;               // the root dictionary, whose keys are matched
  bool awaitingValue = false;          // a dictionary whose last key has no value yet
  int values = 0;                      // values inside <plist>
  std::optional<std::size_t> capture;  // the wanted key this value stands under
  bool kept = false;                   // under a wanted key, or inside such a value
  std::optional<std::size_t> lastKey;  // root dictionary: the wanted key just read
  std::string text;                    // key, integer, real and date content, and a kept string's
  Value value;                         // a kept container's contents so far
  std::string nextKey;                 // a kept dictionary: the key of the value that comes next
};

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserOwner = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// The reason a read that an exception stopped fails with.
std::string reasonOf(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

class XmlReader {
 public:
  explicit XmlReader(const Keys& keys) : keys_(keys), document_(keys.emptyDocument()) {}

  // The document, or the failure; nothing when the content is no XML property list at all.
  std::optional<Result<Document>> read(std::string_view content) {
    const ParserOwner parser(XML_ParserCreate(nullptr));
    if (parser == nullptr) return parseError("XML", "out of memory");
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlReader::onStart, &XmlReader::onEnd);
    XML_SetCharacterDataHandler(parser_, &XmlReader::onText);
    XML_SetEntityDeclHandler(parser_, &XmlReader::onEntityDeclaration);
    XML_SetSkippedEntityHandler(parser_, &XmlReader::onSkippedEntity);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);

    // Fed in pieces so that any size fits expat's int lengths.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    XML_Status status = XML_STATUS_OK;
    std::size_t done = 0;
    do {
      const std::size_t piece = std::min(kPiece, content.size() - done);
      const bool last = done + piece == content.size();
      status = XML_Parse(parser_, content.data() + done, static_cast<int>(piece), last);
      done += piece;
    } while (status == XML_STATUS_OK && done < content.size());

    if (!isXml()) return std::nullopt;
    if (thrown_) return parseError("XML", reasonOf(thrown_));
    if (status == XML_STATUS_OK) return std::move(document_);
    if (failed_) return parseError("XML", reason_);
    const XML_LChar* message = XML_ErrorString(XML_GetErrorCode(parser_));
    return parseError("XML",
                      Format("%s at line %v, column %v", message ? message : "malformed XML",
                             static_cast<std::int64_t>(XML_GetCurrentLineNumber(parser_)),
                             static_cast<std::int64_t>(XML_GetCurrentColumnNumber(parser_))));
  }

 private:
  bool isXml() const { return thrown_ || (!notPlist_ && (started_ || failed_)); }

  // expat calls into C++ only through here. Nothing may unwind through its C frames, so every
  // exception is caught: it is kept for read() to report, and the parser is stopped.
  template <class Work>
  static void guarded(void* data, const Work& work) {
    XmlReader& reader = *static_cast<XmlReader*>(data);
    if (reader.failed_) return;
    try {
      work(reader);
    } catch (...) {
      reader.thrown_ = std::current_exception();
      reader.failed_ = true;
      reader.stop();
    }
  }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
    guarded(data, [name](XmlReader& reader) { reader.start(name); });
  }
  static void XMLCALL onEnd(void* data, const XML_Char*) {
    guarded(data, [](XmlReader& reader) { reader.end(); });
  }
  static void XMLCALL onText(void* data, const XML_Char* text, int length) {
    guarded(data, [text, length](XmlReader& reader) {
      reader.characters(std::string_view(text, static_cast<std::size_t>(length)));
    });
  }
  static void XMLCALL onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                          const XML_Char*, const XML_Char*, const XML_Char*,
                                          const XML_Char*) {
    guarded(data, [](XmlReader& reader) { reader.fail("entity declarations are not supported"); });
  }
  static void XMLCALL onSkippedEntity(void* data, const XML_Char* name, int) {
    guarded(data, [name](XmlReader& reader) { reader.fail(Format("undefined entity %q", name)); });
  }

  void stop() {
    if (stopped_) return;
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  void fail(std::string reason) {
    if (failed_) return;
    reason_ = std::move(reason);
    failed_ = true;
    stop();
  }

  void start(std::string_view name) {
    const std::optional<Element> element = elementNamed(name);
    if (!started_) {
      if (!element) {
        notPlist_ = true;
        stop();
        return;
      }
      started_ = true;
    }
    if (!element) return fail(Format("unknown element <%s>", name));
    if (stack_.empty()) {
      if (*element == Element::Plist) {
        stack_.push_back(Frame(Element::Plist));
        return;
      }
      return beginValue(*element, /*root=*/true, std::nullopt, false, name);
    }
    Frame& parent = stack_.back();
    switch (parent.element) {
      case Element::Plist:
        if (parent.values > 0) return fail("more than one value in <plist>");
        ++parent.values;
        return beginValue(*element, /*root=*/true, std::nullopt, false, name);
      case Element::Dict:
        if (*element == Element::Key) {
          if (parent.awaitingValue) return fail("<key> without a value");
          stack_.push_back(Frame(Element::Key));
          return;
        }
        if (!parent.awaitingValue) return fail(Format("<%s> without a <key>", name));
        parent.awaitingValue = false;
        return beginValue(*element, /*root=*/false, parent.lastKey,
                          parent.kept || parent.lastKey.has_value(), name);
      case Element::Array:
        return beginValue(*element, /*root=*/false, std::nullopt, parent.kept, name);
      default:
        return fail(Format("<%s> inside <%s>", name, nameOf(parent.element)));
    }
  }

  void beginValue(Element element, bool root, std::optional<std::size_t> capture, bool kept,
                  std::string_view name) {
    if (element == Element::Plist || element == Element::Key) {
      return fail(Format("unexpected <%s>", name));
    }
    const bool container = element == Element::Dict || element == Element::Array;
    if (container && ++depth_ > kMaxNesting) {
      return fail(Format("containers nested deeper than %v", kMaxNesting));
    }
    if (kept && ++kept_ > kMaxKeptValues) {
      return fail(Format("more than %v values under the record's keys",
                         static_cast<std::int64_t>(kMaxKeptValues)));
    }
    if (root) document_.rootType = typeOf(element);
    Frame frame(element);
    frame.rootDict = root && element == Element::Dict;
    frame.capture = capture;
    frame.kept = kept;
    stack_.push_back(std::move(frame));
  }

  void end() {
    if (stack_.empty()) return;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    Value value;
    value.type = typeOf(frame.element);
    switch (frame.element) {
      case Element::Plist:
        if (frame.values == 0) return fail("<plist> holds no value");
        return;
      case Element::Key: {
        Frame& dict = stack_.back();
        dict.awaitingValue = true;
        dict.lastKey = dict.rootDict ? keys_.find(frame.text) : std::nullopt;
        if (dict.kept) dict.nextKey = std::move(frame.text);
        return;
      }
      case Element::Dict:
        if (frame.awaitingValue) return fail("<key> without a value");
        --depth_;
        value.entries = std::move(frame.value.entries);
        break;
      case Element::Array:
        --depth_;
        value.items = std::move(frame.value.items);
        break;
      case Element::Integer:
        switch (parseInteger(frame.text, /*allowPlus=*/false, /*allowHex=*/true, value.integer)) {
          case NumberStatus::Ok:
            break;
          case NumberStatus::Syntax:
            return fail(Format("invalid integer %q", frame.text));
          case NumberStatus::Range:
            return fail(Format("integer %q out of range", frame.text));
        }
        break;
      case Element::Real:
        if (!isRealSyntax(frame.text)) return fail(Format("invalid real %q", frame.text));
        break;
      case Element::Date:
        if (!matchesPattern(frame.text, "0000-00-00T00:00:00Z"))
          return fail(Format("invalid date %q", frame.text));
        if (frame.kept) {
          auto [date, err] = Time::ParseRFC3339(frame.text);
          if (err) return fail(Format("invalid date %q", frame.text));
          value.date = date;
        }
        break;
      case Element::True:
      case Element::False:
        value.boolean = frame.element == Element::True;
        break;
      case Element::String:
        value.text = std::move(frame.text);
        break;
      case Element::Data:
        break;
    }
    if (!frame.kept) return;
    if (frame.capture) {
      document_.found[*frame.capture] = std::move(value);
      return;
    }
    Frame& parent = stack_.back();
    if (parent.element == Element::Array) {
      parent.value.items.push_back(std::move(value));
    } else {
      parent.value.entries.push_back({std::move(parent.nextKey), std::move(value)});
    }
  }

  void characters(std::string_view text) {
    if (stack_.empty()) return;
    Frame& frame = stack_.back();
    switch (frame.element) {
      case Element::String:
        if (frame.kept) frame.text.append(text);
        return;
      case Element::Key: {
        // Root keys are compared, and no key longer than the longest wanted one can match; a
        // kept dictionary keeps its keys whole.
        const Frame& dict = stack_[stack_.size() - 2];
        if (dict.kept) {
          frame.text.append(text);
        } else if (dict.rootDict && frame.text.size() <= keys_.longest()) {
          frame.text.append(text.substr(0, keys_.longest() + 1 - frame.text.size()));
        }
        return;
      }
      case Element::Integer:
      case Element::Real:
      case Element::Date:
        frame.text.append(text);
        return;
      case Element::Data:
        for (char c : text) {
          if (!isBase64(c)) return fail("invalid character in <data>");
        }
        return;
      case Element::Plist:
      case Element::Dict:
      case Element::Array:
      case Element::True:
      case Element::False:
        for (char c : text) {
          if (!IsAsciiSpace(c)) {
            return fail(Format("unexpected text in <%s>", nameOf(frame.element)));
          }
        }
        return;
    }
  }

  const Keys& keys_;
  Document document_;
  XML_Parser parser_ = nullptr;
  std::vector<Frame> stack_;
  int depth_ = 0;
  std::size_t kept_ = 0;   // values kept so far
  bool started_ = false;   // a property-list element has begun
  bool notPlist_ = false;  // the first element is not a property-list element
  bool failed_ = false;
  bool stopped_ = false;
  std::string reason_;
  std::exception_ptr thrown_;  // what a callback threw
};

}  // namespace

Result<Document> readXmlPlist(std::string_view content, const Keys& keys) {
  XmlReader reader(keys);
  if (std::optional<Result<Document>> read = reader.read(content)) return std::move(*read);
  return readTextPlist(content, keys);
}

}  // namespace kelvarin::plist
