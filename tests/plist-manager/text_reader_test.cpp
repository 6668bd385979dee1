#include "plist-manager/text_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "plist-manager/settings_decoding.hpp"

namespace kelvarin {
namespace {

using testing::Decoded;
using testing::decodeSettings;
using testing::failed;

std::string allow(const std::string& value) {
  return "{ ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION = " + value + "; }";
}
std::string max(const std::string& value) { return "{ MAX_NUMBER_OF_REPORTS = " + value + "; }"; }

Decoded mismatch(const std::string& found, const std::string& target) {
  return failed("plist: type mismatch: tried to decode plist type `" + found +
                "' into value of type `" + target + "'");
}

TEST(TextPlist, OpenStepStringsConvertByTheFixedWordLists) {
  struct Case {
    std::string content;
    Decoded want;
  } cases[] = {
      {max("3"), {false, 3, ""}},
      {max("\"+3\""), {false, 3, ""}},
      {max("\"-3\""), {false, -3, ""}},
      {max("-9223372036854775808"), {false, INT64_MIN, ""}},
      {max("9223372036854775808"),
       failed("cannot read \"9223372036854775808\" as an integer: value out of range")},
      {max("0x10"), failed("cannot read \"0x10\" as an integer: invalid syntax")},
      {max("\" 3\""), failed("cannot read \" 3\" as an integer: invalid syntax")},
      {max("\"\""), failed("cannot read \"\" as an integer: invalid syntax")},
      // ParseBool (base/boolean) holds the words; one for each value here, and one refused.
      {allow("True"), {true, 0, ""}},
      {allow("YES"), failed("cannot read \"YES\" as a boolean: invalid syntax")},
      {max("<05>"), mismatch("data", "int")},
      {max("(3)"), mismatch("array", "int")},
      {allow("{}"), mismatch("dictionary", "bool")},
      {"(3)", mismatch("array", "KelvarinConfiguration")},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeSettings(c.content), c.want) << c.content;

  KelvarinConfiguration config;
  config.AllowAutomaticSystemDiagnosisCreation = true;
  ASSERT_FALSE(plist::decode(allow("0"), config));
  EXPECT_FALSE(config.AllowAutomaticSystemDiagnosisCreation);
}

TEST(TextPlist, GnustepTypedValuesKeepTheWholeDocumentStrict) {
  struct Case {
    std::string content;
    Decoded want;
  } cases[] = {
      {"{ MAX_NUMBER_OF_REPORTS = <*I-12>; ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION = <*BN>; }",
       {false, -12, ""}},
      {"{ MAX_NUMBER_OF_REPORTS = 3; OTHER = <*BY>; }", mismatch("string", "int")},
      {allow("<*I1>"), mismatch("integer", "bool")},
      {max("<*R2.5>"), mismatch("real", "int")},
      {max("<*R1e+20>"), mismatch("real", "int")},
      {max("<*D2024-03-05 14:07:09 +0100>"), mismatch("date", "int")},
      {max("<*D2024-03-05 14:07:09 -0530>"), mismatch("date", "int")},
      {max("<*I>"),
       failed("plist: error parsing text property list: line 1: invalid integer \"\"")},
      {max("<*D20a4-03-05 14:07:09 +0100>"),
       failed("plist: error parsing text property list: line 1: invalid date "
              "\"20a4-03-05 14:07:09 +0100\"")},
      {max("<*BYES>"),
       failed("plist: error parsing text property list: line 1: invalid boolean \"YES\"")},
      {max("<*X1>"),
       failed("plist: error parsing text property list: line 1: unknown typed value \"<*X\"")},
      {max("<*I99999999999999999999>"),
       failed("plist: error parsing text property list: line 1: integer "
              "\"99999999999999999999\" out of range")},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeSettings(c.content), c.want) << c.content;
}

TEST(TextPlist, ReadsQuotingEscapesAndComments) {
  // "\U0032" is the UTF-16 unit of "2", "\061" the octal code of "1".
  EXPECT_EQ(
      decodeSettings("/* settings */\n{\n  'MAX_NUMBER_OF_REPORTS' = \"\\061\\U0032\"; // 12\n"
                     "  \"A \\\"quoted\\\" key\\n\" = \"\\a\\b\\f\\t\\v\\\\\\UD83D\\UDE00\";\n"
                     "  other = ( <0a0B 0c>, {}, (), x/y:z.w-$_ );\n}"),
      (Decoded{false, 12, ""}));
  EXPECT_EQ(decodeSettings("{ \"MAX_NUMBER_OF_\\U0052EPORTS\" = 7; }"), (Decoded{false, 7, ""}));
  // Half a surrogate pair, at the end of a string or before anything but its other half, is no
  // character: it reads as U+FFFD, in a value and in a key.
  EXPECT_EQ(decodeSettings(max("\"12\\UD83D\"")),
            failed("cannot read \"12\xEF\xBF\xBD\" as an integer: invalid syntax"));
  EXPECT_EQ(decodeSettings(max("\"12\\UDE00\"")),
            failed("cannot read \"12\xEF\xBF\xBD\" as an integer: invalid syntax"));
  EXPECT_EQ(decodeSettings(max("\"\\UD83D12\"")), failed("cannot read \"\xEF\xBF\xBD"
                                                         "12\" as an integer: invalid syntax"));
  EXPECT_EQ(decodeSettings("{ \"MAX_NUMBER_OF_REPORTS\\UD800\" = 7; }"), (Decoded{}));
  // \U takes at most four digits, an octal escape at most three.
  EXPECT_EQ(decodeSettings("{ MAX_NUMBER_OF_REPORTS = \"\\U00312\\0612\"; }"),
            (Decoded{false, 1212, ""}));
  EXPECT_EQ(decodeSettings("// only a comment\n/* and another */"), (Decoded{}));
  // A comment ends at the first "*/" after its "/*" (they share no "*"), whatever it holds.
  for (const char* comment :
       {"/*/ 1 */", "/**/", "/***/", "/* // */", "/* /* */", "/* 1 **/", "// /* 1\n", "//*/ 1\n"}) {
    EXPECT_EQ(decodeSettings(std::string(comment) + "{ MAX_NUMBER_OF_REPORTS = " + comment +
                             " 4; }" + comment),
              (Decoded{false, 4, ""}))
        << comment;
  }
}

TEST(TextPlist, SyntaxErrorsGiveTheLine) {
  struct Case {
    std::string content;
    std::string reason;
  } cases[] = {
      {"{ a = 1 }", "line 1: missing ';' after a dictionary value"},
      {"{\n a 1; }", "line 2: missing '=' after a dictionary key"},
      {"{ (a) = 1; }", "line 1: dictionary key is not a string"},
      {"{ a = 1;", "line 1: unterminated dictionary"},
      {"( a b )", "line 1: missing ',' between array elements"},
      {"( a,", "line 1: unterminated array"},
      {"{ a = \"open; }", "line 1: unterminated string"},
      {"{ a = \"\\U\"; }", "line 1: \\U without hexadecimal digits"},
      {"{ a = <abc>; }", "line 1: odd number of hexadecimal digits in data"},
      {"{ a = <ab", "line 1: unterminated data"},
      {"{ a = <*I1; }", "line 1: unterminated typed value"},
      {"{ a = ; }", "line 1: unexpected character \";\""},
      {"{ a = \n", "line 2: unexpected end of text"},
      {"{}\n{}", "line 2: unexpected text after the root value"},
      {"/* open", "line 1: unterminated comment"},
      {"/*/", "line 1: unterminated comment"},
      {"{} /* a */ */", "line 1: unexpected text after the root value"},
      {"\xEF\xBB\xBF{}", "line 1: unexpected character \"\\xef\""},
      {std::string(129, '(') + std::string(129, ')'), "line 1: containers nested deeper than 128"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeSettings(c.content),
              failed("plist: error parsing text property list: " + c.reason))
        << c.content;
  }
  EXPECT_EQ(decodeSettings(std::string(128, '(') + std::string(128, ')')),
            mismatch("array", "KelvarinConfiguration"));
  // Dictionaries count as deep as arrays.
  const auto nestedDictionaries = [](int depth) {
    std::string text;
    for (int i = 1; i < depth; ++i) text += "{ a = ";
    text += "{}";
    for (int i = 1; i < depth; ++i) text += "; }";
    return text;
  };
  EXPECT_EQ(decodeSettings(nestedDictionaries(128)), (Decoded{}));
  EXPECT_EQ(decodeSettings(nestedDictionaries(129)),
            failed("plist: error parsing text property list: line 1: containers nested deeper "
                   "than 128"));
}

}  // namespace
}  // namespace kelvarin
