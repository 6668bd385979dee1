#include "plist-manager/xml_reader.hpp"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "plist-manager/scalars.hpp"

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

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=' || isSpace(c);
}

struct Frame {
  explicit Frame(Element e) : element(e) {}
  Element element;
  bool rootDict = false;               // the root dictionary, whose keys are matched
  bool awaitingValue = false;          // a dictionary whose last key has no value yet
  int values = 0;                      // values inside <plist>
  std::optional<std::size_t> capture;  // the wanted key this value stands under
  std::optional<std::size_t> lastKey;  // root dictionary: the wanted key just read
  std::string text;                    // key, integer, real and date content (and string, whole)
  Node node;                           // whole: the container's values so far
  std::string key;                     // whole: the dictionary's last key
};

class XmlReader {
 public:
  // With tree set, every value is also kept there, the root value in *tree.
  explicit XmlReader(const Keys& keys, Node* tree = nullptr)
      : keys_(keys), document_(keys.emptyDocument()), tree_(tree) {}

  std::optional<Result<Document>> read(std::string_view content) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return Result<Document>(parseError("XML", "out of memory"));
    parser_ = parser;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &XmlReader::onStart, &XmlReader::onEnd);
    XML_SetCharacterDataHandler(parser, &XmlReader::onText);
    XML_SetEntityDeclHandler(parser, &XmlReader::onEntityDeclaration);
    XML_SetSkippedEntityHandler(parser, &XmlReader::onSkippedEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // Fed in pieces so that any size fits expat's int lengths.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    XML_Status status = XML_STATUS_OK;
    std::size_t done = 0;
    do {
      const std::size_t piece = std::min(kPiece, content.size() - done);
      const bool last = done + piece == content.size();
      status = XML_Parse(parser, content.data() + done, static_cast<int>(piece), last);
      done += piece;
    } while (status == XML_STATUS_OK && done < content.size());

    std::optional<Result<Document>> outcome;
    if (status == XML_STATUS_OK) {
      outcome = Result<Document>(std::move(document_));
    } else if (notPlist_ || (!started_ && !failed_)) {
      outcome = std::nullopt;
    } else if (failed_) {
      outcome = Result<Document>(parseError("XML", reason_));
    } else {
      const XML_LChar* message = XML_ErrorString(XML_GetErrorCode(parser));
      outcome = Result<Document>(
          parseError("XML", Format("%s at line %v, column %v", message ? message : "malformed XML",
                                   static_cast<std::int64_t>(XML_GetCurrentLineNumber(parser)),
                                   static_cast<std::int64_t>(XML_GetCurrentColumnNumber(parser)))));
    }
    XML_ParserFree(parser);
    return outcome;
  }

 private:
  static XmlReader& self(void* data) { return *static_cast<XmlReader*>(data); }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
    self(data).start(name);
  }
  static void XMLCALL onEnd(void* data, const XML_Char*) { self(data).end(); }
  static void XMLCALL onText(void* data, const XML_Char* text, int length) {
    self(data).characters(std::string_view(text, static_cast<std::size_t>(length)));
  }
  static void XMLCALL onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                          const XML_Char*, const XML_Char*, const XML_Char*,
                                          const XML_Char*) {
    self(data).fail("entity declarations are not supported");
  }
  static void XMLCALL onSkippedEntity(void* data, const XML_Char* name, int) {
    self(data).fail(Format("undefined entity %q", name));
  }

  void fail(const std::string& reason) {
    if (failed_) return;
    failed_ = true;
    reason_ = reason;
    XML_StopParser(parser_, XML_FALSE);
  }

  void start(std::string_view name) {
    if (failed_) return;
    const std::optional<Element> element = elementNamed(name);
    if (!started_) {
      if (!element) {
        notPlist_ = true;
        XML_StopParser(parser_, XML_FALSE);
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
      return beginValue(*element, /*root=*/true, std::nullopt, name);
    }
    Frame& parent = stack_.back();
    switch (parent.element) {
      case Element::Plist:
        if (parent.values > 0) return fail("more than one value in <plist>");
        ++parent.values;
        return beginValue(*element, /*root=*/true, std::nullopt, name);
      case Element::Dict:
        if (*element == Element::Key) {
          if (parent.awaitingValue) return fail("<key> without a value");
          stack_.push_back(Frame(Element::Key));
          return;
        }
        if (!parent.awaitingValue) return fail(Format("<%s> without a <key>", name));
        parent.awaitingValue = false;
        return beginValue(*element, /*root=*/false, parent.lastKey, name);
      case Element::Array:
        return beginValue(*element, /*root=*/false, std::nullopt, name);
      default:
        return fail(Format("<%s> inside <%s>", name, nameOf(parent.element)));
    }
  }

  void beginValue(Element element, bool root, std::optional<std::size_t> capture,
                  std::string_view name) {
    if (element == Element::Plist || element == Element::Key) {
      return fail(Format("unexpected <%s>", name));
    }
    if (element == Element::Dict || element == Element::Array) {
      if (++depth_ > kMaxNesting) {
        return fail(Format("containers nested deeper than %v", kMaxNesting));
      }
    }
    if (root) document_.rootType = typeOf(element);
    Frame frame(element);
    frame.rootDict = root && element == Element::Dict;
    frame.capture = capture;
    stack_.push_back(std::move(frame));
  }

  void end() {
    if (failed_ || stack_.empty()) return;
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
        if (tree_ != nullptr) dict.key = std::move(frame.text);
        return;
      }
      case Element::Dict:
        if (frame.awaitingValue) return fail("<key> without a value");
        --depth_;
        break;
      case Element::Array:
        --depth_;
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
        break;
      case Element::True:
      case Element::False:
        value.boolean = frame.element == Element::True;
        break;
      case Element::String:
      case Element::Data:
        break;
    }
    if (tree_ != nullptr) keep(frame, value);
    if (frame.capture) document_.found[*frame.capture] = std::move(value);
  }

  // Hands the value that frame held to its container, or makes it the tree's root.
  void keep(Frame& frame, const Value& value) {
    Node node = std::move(frame.node);
    node.type = value.type;
    node.boolean = value.boolean;
    node.integer = value.integer;
    if (frame.element == Element::String || frame.element == Element::Real ||
        frame.element == Element::Date) {
      node.text = std::move(frame.text);
    }
    if (stack_.empty() || stack_.back().element == Element::Plist) {
      *tree_ = std::move(node);
    } else if (stack_.back().element == Element::Dict) {
      stack_.back().node.entries.push_back({std::move(stack_.back().key), std::move(node)});
    } else {
      stack_.back().node.items.push_back(std::move(node));
    }
  }

  void characters(std::string_view text) {
    if (failed_ || stack_.empty()) return;
    Frame& frame = stack_.back();
    switch (frame.element) {
      case Element::String:
        if (tree_ != nullptr) frame.text.append(text);
        return;
      case Element::Key:
        // Only root keys are compared, and no key longer than the longest wanted one can match.
        if (tree_ != nullptr) {
          frame.text.append(text);
        } else if (stack_.size() >= 2 && stack_[stack_.size() - 2].rootDict &&
                   frame.text.size() <= keys_.longest()) {
          frame.text.append(text.substr(0, keys_.longest() + 1 - frame.text.size()));
        }
        return;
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
          if (!isSpace(c)) {
            return fail(Format("unexpected text in <%s>", nameOf(frame.element)));
          }
        }
        return;
    }
  }

  const Keys& keys_;
  Document document_;
  Node* tree_ = nullptr;
  XML_Parser parser_ = nullptr;
  std::vector<Frame> stack_;
  int depth_ = 0;
  bool started_ = false;   // a property-list element has begun
  bool notPlist_ = false;  // the first element is not a property-list element
  bool failed_ = false;
  std::string reason_;
};

}  // namespace

std::optional<Result<Document>> readXmlPlist(std::string_view content, const Keys& keys) {
  return XmlReader(keys).read(content);
}

const Node* Node::Find(std::string_view key) const {
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->key == key) return &entry->value;
  }
  return nullptr;
}

Result<Node> readXmlTree(std::string_view content) {
  const Keys none{std::span<const PlistBinding>{}};
  Node tree;
  auto read = XmlReader(none, &tree).read(content);
  if (!read) return parseError("XML", "not an XML property list");
  if (read->err) return read->err;
  return tree;
}

}  // namespace kelvarin::plist
