#include "plist-manager/xml_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plist-manager/manager.hpp"
#include "plist-manager/settings_decoding.hpp"

namespace kelvarin {
namespace {

using plist::Entry;
using plist::Value;

constexpr const char* kHeader = testing::kXmlPlistHeader;

Time at(const char* rfc3339) {
  auto [time, err] = Time::ParseRFC3339(rfc3339);
  EXPECT_FALSE(err) << err.Message();
  return time;
}

// A record that holds one value of any type under "v".
struct OneValue final : PlistRecord {
  Value value;
  std::string_view PlistTypeName() const override { return "OneValue"; }
  std::vector<PlistBinding> PlistBindings() override { return {{"v", &value}}; }
};

// Every type the writer takes, nested, in the platform's layout: entries sorted by key, empty
// containers as one element, dates in UTC to the second, the three characters escaped.
TEST(XmlWriter, WritesAWholeTreeInThePlatformsLayout) {
  const Value root = Value::Dictionary({
      {"zeta", Value::Array({Value::Date(at("2024-03-05T15:07:09.999+01:00")),
                             Value::Date(at("0000-01-01T00:00:00Z")), Value::Array({}),
                             Value::Dictionary({})})},
      {"alpha", Value::String("a < b & c > d, \"caf\u00e9\"\r\n")},
      {"Beta", Value::Dictionary({{"n", Value::Integer(-9223372036854775807 - 1)},
                                  {"f", Value::Boolean(false)},
                                  {"t", Value::Boolean(true)},
                                  {"e", Value::String("")}})},
  });
  auto [written, err] = plist::encodeXmlPlist(root);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(written, std::string(kHeader) +
                         "\t<dict>\n"
                         "\t\t<key>Beta</key>\n"
                         "\t\t<dict>\n"
                         "\t\t\t<key>e</key>\n"
                         "\t\t\t<string></string>\n"
                         "\t\t\t<key>f</key>\n"
                         "\t\t\t<false/>\n"
                         "\t\t\t<key>n</key>\n"
                         "\t\t\t<integer>-9223372036854775808</integer>\n"
                         "\t\t\t<key>t</key>\n"
                         "\t\t\t<true/>\n"
                         "\t\t</dict>\n"
                         "\t\t<key>alpha</key>\n"
                         "\t\t<string>a &lt; b &amp; c &gt; d, \"caf\u00e9\"&#13;\n</string>\n"
                         "\t\t<key>zeta</key>\n"
                         "\t\t<array>\n"
                         "\t\t\t<date>2024-03-05T14:07:09Z</date>\n"
                         "\t\t\t<date>0000-01-01T00:00:00Z</date>\n"
                         "\t\t\t<array/>\n"
                         "\t\t\t<dict/>\n"
                         "\t\t</array>\n"
                         "\t</dict>\n"
                         "</plist>");

  // The readers give back what was written, each date to the second. A carriage return is written
  // as a reference, since an XML reader makes a line feed of one that stands as it is.
  OneValue read;
  const std::string document =
      plist::encodeXmlPlist(Value::Dictionary({{"v", root}, {"w", Value::Integer(1)}})).value;
  ASSERT_FALSE(plist::decode(document, read));
  EXPECT_EQ(testing::describe(read.value),
            "{Beta: {e: string , f: false, n: integer -9223372036854775808, t: true}, "
            "alpha: string a < b & c > d, \"caf\u00e9\"\r\n, "
            "zeta: [date 2024-03-05T14:07:09Z, date 0000-01-01T00:00:00Z, [], {}]}");
}

TEST(XmlWriter, RefusesWhatNoPropertyListOfTheToolHolds) {
  Value data;
  data.type = plist::Type::Data;
  Value real;
  real.type = plist::Type::Real;
  Value uid;
  uid.type = plist::Type::Uid;
  const struct {
    const char* what;
    Value value;
    std::string message;
  } cases[] = {
      {"a string that is not UTF-8", Value::String("caf\xe9"),
       "string \"caf\\xe9\" is not valid UTF-8"},
      {"a control character", Value::String("bell\a"),
       "string \"bell\\a\" holds a character that XML cannot represent"},
      {"U+FFFE", Value::String("\xef\xbf\xbe"),
       "string \"\xef\xbf\xbe\" holds a character that XML cannot represent"},
      {"a key that is not UTF-8", Value::Dictionary({{"k\xff", Value::Boolean(true)}}),
       "key \"k\\xff\" is not valid UTF-8"},
      {"a value of a dictionary", Value::Dictionary({{"k", Value::String("bell\a")}}),
       "string \"bell\\a\" holds a character that XML cannot represent"},
      {"the last second of the year 9999", Value::Date(at("9999-12-31T23:59:59Z")), ""},
      {"a second later", Value::Date(Time::FromUnix(253402300800, 0, Zone::UTC())),
       "date 10000-01-01 00:00:00 +0000 UTC out of range"},
      {"a second before the year 0000", Value::Date(Time::FromUnix(-62167219201, 0, Zone::UTC())),
       "date -0001-12-31 23:59:59 +0000 UTC out of range"},
      {"data", data, "a value of type data cannot be written"},
      {"a real", real, "a value of type real cannot be written"},
      {"a UID", uid, "a value of type UID cannot be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [written, err] = plist::encodeXmlPlist(Value::Array({c.value}));
    EXPECT_EQ(err.Message(), c.message);
  }
}

// What the writer takes whatever the text held: each byte of a broken sequence and each character
// XML cannot hold becomes U+FFFD; tab, line feed and carriage return stay.
TEST(XmlWriter, MakesAnyTextWritable) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"plain \u2713\t\r\n", "plain \u2713\t\r\n"},
      {"caf\xe9!", "caf\ufffd!"},
      {"cut \xe2\x9c", "cut \ufffd\ufffd"},
      {std::string("nul\0esc\x1b", 8), "nul\ufffdesc\ufffd"},
      {"\xef\xbf\xbf\xef\xbf\xbd", "\ufffd\ufffd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plist::xmlText(c.text), c.want) << ::testing::PrintToString(c.text);
    EXPECT_FALSE(plist::encodeXmlPlist(Value::String(plist::xmlText(c.text))).err);
  }
}

}  // namespace
}  // namespace kelvarin
