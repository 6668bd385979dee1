#include "plist-manager/xml_reader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "plist-manager/settings_decoding.hpp"

namespace kelvarin {
namespace {

// While positive, the number of allocations of this program until one fails with std::bad_alloc;
// 0 once it has.
long allocationsBeforeFailure = -1;

}  // namespace
}  // namespace kelvarin

// This program's own allocation, which fails as planted. The deallocations pair with it.
void* operator new(std::size_t size) {
  if (kelvarin::allocationsBeforeFailure > 0 && --kelvarin::allocationsBeforeFailure == 0) {
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
// Not inlined, where the compiler would see memory of operator new go to free.
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}

namespace kelvarin {
namespace {

using testing::Decoded;
using testing::decodeSettings;
using testing::failed;

constexpr char kAppleHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

std::string settings(const std::string& key, const std::string& value) {
  return std::string(kAppleHeader) + "<plist version=\"1.0\">\n<dict>\n\t<key>" + key +
         "</key>\n\t" + value + "\n</dict>\n</plist>\n";
}
std::string allow(const std::string& value) {
  return settings("ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION", value);
}
std::string max(const std::string& value) { return settings("MAX_NUMBER_OF_REPORTS", value); }

std::string nestedArrays(int depth) {
  std::string xml = "<plist>";
  for (int i = 0; i < depth; ++i) xml += "<array>";
  for (int i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</plist>";
}

Decoded mismatch(const std::string& found, const std::string& target) {
  return failed("plist: type mismatch: tried to decode plist type `" + found +
                "' into value of type `" + target + "'");
}
Decoded xmlError(const std::string& reason) {
  return failed("plist: error parsing XML property list: " + reason);
}

TEST(XmlPlist, IntegersAreSigned64BitDecimalOrHexadecimal) {
  struct Case {
    const char* text;
    Decoded want;
  } cases[] = {
      {"0x10", {false, 16, ""}},
      {"0X1f", {false, 31, ""}},
      {"-3", {false, -3, ""}},
      {"-0x10", {false, -16, ""}},
      {"007", {false, 7, ""}},
      {"9223372036854775807", {false, 9223372036854775807, ""}},
      {"-9223372036854775808", {false, INT64_MIN, ""}},
      {"-0x8000000000000000", {false, INT64_MIN, ""}},
      {"9223372036854775808", xmlError("integer \"9223372036854775808\" out of range")},
      {"0xFFFFFFFFFFFFFFFF", xmlError("integer \"0xFFFFFFFFFFFFFFFF\" out of range")},
      {"+3", xmlError("invalid integer \"+3\"")},
      {" 3", xmlError("invalid integer \" 3\"")},
      {"0x", xmlError("invalid integer \"0x\"")},
      {"", xmlError("invalid integer \"\"")},
      {"1.0", xmlError("invalid integer \"1.0\"")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeSettings(max("<integer>" + std::string(c.text) + "</integer>")), c.want)
        << c.text;
  }
}

TEST(XmlPlist, AValueOfTheWrongTypeIsNamedByItsOwnType) {
  struct Case {
    std::string content;
    Decoded want;
  } cases[] = {
      {allow("<string>true</string>"), mismatch("string", "bool")},
      {allow("<integer>1</integer>"), mismatch("integer", "bool")},
      {allow("<date>2024-03-05T14:07:09Z</date>"), mismatch("date", "bool")},
      {allow("<data>AAE=</data>"), mismatch("data", "bool")},
      {max("<real>5.0</real>"), mismatch("real", "int")},
      {max("<true/>"), mismatch("boolean", "int")},
      {max("<dict/>"), mismatch("dictionary", "int")},
      {max("<array><integer>5</integer></array>"), mismatch("array", "int")},
      {std::string(kAppleHeader) + "<plist version=\"1.0\"><array/></plist>",
       mismatch("array", "KelvarinConfiguration")},
      {"<string>x</string>", mismatch("string", "KelvarinConfiguration")},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeSettings(c.content), c.want) << c.content;
}

TEST(XmlPlist, RefusesEntitiesAndNeverLoadsExternalOnes) {
  const std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY a \"aaaaaaaaaa\">\n"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n<plist><string>&b;</string></plist>";
  const std::string external =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY x SYSTEM \"file:///etc/passwd\">\n"
      "]>\n<plist><string>&x;</string></plist>";
  const std::string parameter =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY % p SYSTEM \"file:///etc/passwd\">\n"
      "%p;\n]>\n<plist><dict/></plist>";
  EXPECT_EQ(decodeSettings(laughs), xmlError("entity declarations are not supported"));
  EXPECT_EQ(decodeSettings(external), xmlError("entity declarations are not supported"));
  EXPECT_EQ(decodeSettings(parameter), xmlError("entity declarations are not supported"));
  // Behind the platform's document type declaration an unknown entity is skipped by the parser;
  // the reader refuses it. Without one it is the parser's own error.
  EXPECT_EQ(decodeSettings(allow("<string>&x;</string>")), xmlError("undefined entity \"x\""));
  EXPECT_EQ(decodeSettings("<plist><dict><key>&x;</key><true/></dict></plist>"),
            xmlError("undefined entity at line 1, column 18"));
}

// The parser hands a text over in pieces: before and after each reference, and at the end of
// each piece of the document that the reader feeds it (1 MiB). A value is read whole.
TEST(XmlPlist, ReadsAValueThatArrivesInPieces) {
  // A document whose integer "12345" begins 2 bytes before the end of the reader's first piece.
  const std::string head = std::string(kAppleHeader) + "<plist version=\"1.0\">\n<dict>\n";
  const std::string tail = "<key>MAX_NUMBER_OF_REPORTS</key><integer>";
  std::string straddling = head + "<!--";
  straddling += std::string((std::size_t{1} << 20) - 2 - straddling.size() - 3 - tail.size(), ' ');
  straddling += "-->" + tail + "12345</integer></dict></plist>";
  ASSERT_EQ(straddling.find("12345"), (std::size_t{1} << 20) - 2);
  struct Case {
    std::string content;
    Decoded want;
  } cases[] = {
      // Predefined entities and character references.
      {settings("MAX_NUMBER_OF_&#82;EPORTS", "<integer>3</integer>"), {false, 3, ""}},
      {settings("MAX_NUMBER_OF_REPORTS&amp;", "<integer>3</integer>"), {}},
      {max("<integer>1&#50;&#x33;</integer>"), {false, 123, ""}},
      {max("<integer>-&#x31;0</integer>"), {false, -10, ""}},
      {max("<real>&#49;.5</real>"), mismatch("real", "int")},
      {max("<real>1.5&#120;</real>"), xmlError("invalid real \"1.5x\"")},
      {max("<date>&#50;024-03-05T14:07:09Z</date>"), mismatch("date", "int")},
      {max("<date>2024-03-05T14:07:09&#x5A;x</date>"),
       xmlError("invalid date \"2024-03-05T14:07:09Zx\"")},
      {allow("<true>&#32;&#10;</true>"), {true, 0, ""}},
      {allow("<false>&#10;&#x78;</false>"), xmlError("unexpected text in <false>")},
      {allow("<string>tr&#117;e</string>"), mismatch("string", "bool")},
      {straddling, {false, 12345, ""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decodeSettings(c.content), c.want) << c.content.substr(0, 300);
}

TEST(XmlPlist, OnceAPropertyListElementBeganErrorsAreFinal) {
  struct Case {
    std::string content;
    std::string reason;
  } cases[] = {
      {"<plist><dict><key>A</key></dict></plist>", "<key> without a value"},
      {"<plist><dict><key>A</key><key>B</key><true/></dict></plist>", "<key> without a value"},
      {"<plist><dict><true/></dict></plist>", "<true> without a <key>"},
      {"<plist><dict/><dict/></plist>", "more than one value in <plist>"},
      {"<plist version=\"1.0\"></plist>", "<plist> holds no value"},
      {"<plist><key>A</key></plist>", "unexpected <key>"},
      {"<plist><plist/></plist>", "unexpected <plist>"},
      {"<plist><dict><key>A</key><object/></dict></plist>", "unknown element <object>"},
      {"<plist><string>a<true/></string></plist>", "<true> inside <string>"},
      {"<plist><dict>text</dict></plist>", "unexpected text in <dict>"},
      {"<plist><true>yes</true></plist>", "unexpected text in <true>"},
      {"<plist><real>1.5x</real></plist>", "invalid real \"1.5x\""},
      {"<plist><real>.</real></plist>", "invalid real \".\""},
      {"<plist><real>-</real></plist>", "invalid real \"-\""},
      {"<plist><real>e5</real></plist>", "invalid real \"e5\""},
      {"<plist><real>1e+</real></plist>", "invalid real \"1e+\""},
      {"<plist><real></real></plist>", "invalid real \"\""},
      {"<plist><real>nanx</real></plist>", "invalid real \"nanx\""},
      {"<plist><real>infinit</real></plist>", "invalid real \"infinit\""},
      {"<plist><date>2024-03-05 14:07:09</date></plist>", "invalid date \"2024-03-05 14:07:09\""},
      {"<plist><date>2024-03-05T14:07:09Z0</date></plist>",
       "invalid date \"2024-03-05T14:07:09Z0\""},
      {"<plist><date>20a4-03-05T14:07:09Z</date></plist>", "invalid date \"20a4-03-05T14:07:09Z\""},
      {"<plist><data>AA*=</data></plist>", "invalid character in <data>"},
      {"<plist><dict></plist>", "mismatched tag at line 1, column 15"},
      {"<plist><dict/></plist>trailing", "junk after document element at line 1, column 22"},
      {nestedArrays(129), "containers nested deeper than 128"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeSettings(c.content), xmlError(c.reason)) << c.content;
}

TEST(XmlPlist, ReadsTheFormsOfOtherWriters) {
  // Reals, dates and data in their accepted spellings (data with the first and last of each kind
  // of base64 character), a document without <plist>, comments and processing instructions, and
  // a document in UTF-16 with a byte-order mark.
  const std::string varied =
      "<?xml version=\"1.0\"?><!-- comment --><?pi?><dict>"
      "<key>r</key><array><real>1</real><real>-2.5e3</real><real>.5</real><real>nan</real>"
      "<real>-infinity</real><real>1e+20</real><data>AZaz09+/</data></array>"
      "<key>d</key><date>2024-03-05T14:07:09Z</date><key>b</key><data>\n  AAEC\n  Aw==\n</data>"
      "<key>MAX_NUMBER_OF_REPORTS</key>\n<integer>3</integer></dict>";
  EXPECT_EQ(decodeSettings(varied), (Decoded{false, 3, ""}));

  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("<plist><dict><key>MAX_NUMBER_OF_REPORTS</key><integer>6</integer>"
                            "</dict></plist>")) {
    utf16 += c;
    utf16 += '\0';
  }
  EXPECT_EQ(decodeSettings(utf16), (Decoded{false, 6, ""}));
  EXPECT_EQ(decodeSettings(nestedArrays(128)), mismatch("array", "KelvarinConfiguration"));
}

TEST(XmlPlist, MemoryRunningOutInsideTheParserFailsTheRead) {
  // Each allocation of a read fails in turn. Inside the parser's callbacks the failure becomes
  // the read's error, as nothing may unwind through the parser's C code; elsewhere it reaches the
  // caller as std::bad_alloc.
  KelvarinConfiguration config;
  const std::vector<PlistBinding> bindings = config.PlistBindings();
  const plist::Keys keys(bindings);
  const std::string content = settings("MAX_NUMBER_OF_REPORTS",
                                       "<array><integer>5</integer>"
                                       "<string>text</string></array>");
  int failedReads = 0;
  for (long failing = 1; failing < 10000; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing));
    Result<plist::Document> read;
    bool thrown = false;
    allocationsBeforeFailure = failing;
    try {
      read = plist::readXmlPlist(content, keys);
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    const bool failed = allocationsBeforeFailure == 0;
    allocationsBeforeFailure = -1;
    if (!failed) {  // the read made fewer allocations: each has failed once
      EXPECT_FALSE(read.err) << read.err.Message();
      break;
    }
    if (thrown) continue;
    EXPECT_EQ(read.err.Message(), "plist: error parsing XML property list: out of memory");
    ++failedReads;
  }
  EXPECT_GT(failedReads, 0);
}

}  // namespace
}  // namespace kelvarin
