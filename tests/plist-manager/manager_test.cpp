#include "plist-manager/manager.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <filesystem>
#include <string>

#include "fs/file_system.hpp"
#include "plist-manager/expected_default_settings.hpp"
#include "plist-manager/settings_decoding.hpp"
#include "support/temp_dir.hpp"
#include "system_diagnostics/kelvarin_configuration.hpp"

namespace kelvarin {
namespace {

using testing::Decoded;
using testing::decodeSettings;
using testing::fromHex;

constexpr const char* kDefaults = testing::kExpectedDefaultSettings;

std::string xmlPlist(const std::string& body) {
  return testing::kXmlPlistHeader + body + "\n</plist>\n";
}

// The same settings in each form the platform writes. Binary fixtures come from an independent
// writer (Python's plistlib, FMT_BINARY); A and M stand for the two keys.
TEST(PlistDecode, BindsTheSettingsRecordInEveryForm) {
  struct Case {
    const char* what;
    std::string content;
    Decoded want;
  } cases[] = {
      // {A: True, M: 7}
      {"both keys, XML",
       xmlPlist("<dict>\n\t<key>ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION</key>\n\t<true/>\n"
                "\t<key>MAX_NUMBER_OF_REPORTS</key>\n\t<integer>7</integer>\n</dict>"),
       {true, 7, ""}},
      {"both keys, binary",
       fromHex("62706c6973743030d2010203045f1029414c4c4f575f4155544f4d415449435f53595354454d5f4449"
               "41474e4f5349535f4352454154494f4e5f10154d41585f4e554d4245525f4f465f5245504f52545309"
               "1007080d3951520000000000000101000000000000000500000000000000000000000000000054"),
       {true, 7, ""}},
      {"both keys, OpenStep",
       "{\n    \"ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION\" = 1;\n"
       "    MAX_NUMBER_OF_REPORTS = 7;\n}\n",
       {true, 7, ""}},
      {"both keys, GNUstep typed",
       "{ ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION = <*BY>; MAX_NUMBER_OF_REPORTS = <*I7>; }",
       {true, 7, ""}},

      // {A: True}
      {"one key, XML",
       xmlPlist("<dict><key>ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION</key><true/></dict>"),
       {true, 0, ""}},
      {"one key, binary",
       fromHex("62706c6973743030d101025f1029414c4c4f575f4155544f4d415449435f53595354454d5f444941"
               "474e4f5349535f4352454154494f4e09080b3700000000000001010000000000000003000000000000"
               "00000000000000000038"),
       {true, 0, ""}},
      {"one key, OpenStep", "{ MAX_NUMBER_OF_REPORTS = 4; }", {false, 4, ""}},

      // {A: True, "max_number_of_reports": 9}
      {"lower-case key, XML",
       xmlPlist("<dict><key>ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION</key><true/>"
                "<key>max_number_of_reports</key><integer>9</integer></dict>"),
       {true, 0, ""}},
      {"lower-case key, binary",
       fromHex("62706c6973743030d2010203045f1029414c4c4f575f4155544f4d415449435f53595354454d5f4449"
               "41474e4f5349535f4352454154494f4e5f10156d61785f6e756d6265725f6f665f7265706f72747309"
               "1009080d3951520000000000000101000000000000000500000000000000000000000000000054"),
       {true, 0, ""}},
      {"lower-case key, OpenStep", "{ max_number_of_reports = 9; }", {false, 0, ""}},

      // {A with one letter more: True, M with one letter less: 9}: neither is a key of the record
      {"longer and shorter keys, XML",
       xmlPlist("<dict><key>ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATIONS</key><true/>"
                "<key>MAX_NUMBER_OF_REPORT</key><integer>9</integer></dict>"),
       {false, 0, ""}},
      {"longer and shorter keys, binary",
       fromHex("62706c6973743030d2010203045f102a414c4c4f575f4155544f4d415449435f53595354454d5f4449"
               "41474e4f5349535f4352454154494f4e535f10144d41585f4e554d4245525f4f465f5245504f525409"
               "1009080d3a51520000000000000101000000000000000500000000000000000000000000000054"),
       {false, 0, ""}},
      {"longer and shorter keys, OpenStep",
       "{ ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATIONS = 1; MAX_NUMBER_OF_REPORT = 9; }",
       {false, 0, ""}},

      // M twice, 1 then 2 (plistlib wrote a second key ending in T; its T was then made an S)
      {"duplicate key, XML",
       xmlPlist("<dict><key>MAX_NUMBER_OF_REPORTS</key><integer>1</integer>"
                "<key>MAX_NUMBER_OF_REPORTS</key><integer>2</integer></dict>"),
       {false, 2, ""}},
      {"duplicate key, binary",
       fromHex("62706c6973743030d2010203045f10154d41585f4e554d4245525f4f465f5245504f5254535f10154d"
               "41585f4e554d4245525f4f465f5245504f52545310011002080d253d3f000000000000010100000000"
               "0000000500000000000000000000000000000041"),
       {false, 2, ""}},
      {"duplicate key, OpenStep",
       "{ MAX_NUMBER_OF_REPORTS = 1; MAX_NUMBER_OF_REPORTS = 2; }",
       {false, 2, ""}},

      // {A: True, M: -3, "OTHER": {"nested": [1, 2.5, "x", b"\0\1", datetime(2024, 1, 2)],
      //  "id": UID(3)}, "ZED": False}
      {"extra keys, XML",
       xmlPlist("<dict>\n\t<key>ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION</key><true/>\n"
                "\t<key>MAX_NUMBER_OF_REPORTS</key><integer>-3</integer>\n"
                "\t<key>OTHER</key><dict><key>nested</key><array><integer>1</integer>"
                "<real>2.5</real><string>x</string><data>AAE=</data>"
                "<date>2024-01-02T00:00:00Z</date></array>"
                "<key>MAX_NUMBER_OF_REPORTS</key><string>nested keys are not the root's</string>"
                "</dict>\n\t<key>ZED</key><false/>\n</dict>"),
       {true, -3, ""}},
      {"extra keys, binary",
       fromHex("62706c6973743030d401020304050607115f1029414c4c4f575f4155544f4d415449435f5359535445"
               "4d5f444941474e4f5349535f4352454154494f4e5f10154d41585f4e554d4245525f4f465f5245504f"
               "525453554f54484552535a45440913fffffffffffffffdd208090a0b526964566e6573746564800"
               "3a50c0d0e0f10100123400400000000000051784200013341c5a1c4c00000000808113d555b5f6069"
               "6e71787a80828b8d9099000000000000010100000000000000120000000000000000000000000000"
               "009a"),
       {true, -3, ""}},
      {"extra keys, OpenStep",
       "// written by hand\n{\n  ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION = true; /* on */\n"
       "  MAX_NUMBER_OF_REPORTS = \"-3\";\n  OTHER = { nested = (1, 2.5, x, <0001>,); "
       "MAX_NUMBER_OF_REPORTS = (); };\n}\n",
       {true, -3, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeSettings(c.content), c.want) << c.what;
}

// Content that is neither binary nor an XML property list is read as text.
TEST(PlistDecode, FallsBackToTextOnlyBeforeTheFirstPropertyListElement) {
  struct Case {
    const char* what;
    std::string content;
    Decoded want;
  } cases[] = {
      {"empty file", "", {}},
      {"blank file", " \n\t\n", {}},
      {"lone word", "hello",
       testing::failed("plist: type mismatch: tried to decode plist type `string' into value of "
                       "type `KelvarinConfiguration'")},
      {"XML declaration without an element", "<?xml version=\"1.0\"?>\n",
       testing::failed("plist: error parsing text property list: line 1: invalid character \"?\" "
                       "in data")},
      {"not well-formed before the first element", "<?xml version=\"1.0\"?>\n<!-- unclosed",
       testing::failed("plist: error parsing text property list: line 1: invalid character \"?\" "
                       "in data")},
      {"first element is not a property-list element", "<html><dict/></html>",
       testing::failed("plist: error parsing text property list: line 1: invalid character \"h\" "
                       "in data")},
      {"first element not from property lists, text reads it", "<dead>",
       testing::failed("plist: type mismatch: tried to decode plist type `data' into value of "
                       "type `KelvarinConfiguration'")},
      {"XML error after the first element",
       "<plist version=\"1.0\">\n<dict>\n<key>MAX_NUMBER_OF_REPORTS</key>\n</plist>",
       testing::failed("plist: error parsing XML property list: mismatched tag at line 4, "
                       "column 2")},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeSettings(c.content), c.want) << c.what;
}

// A record that takes what stands under its keys as it is: what a reader keeps, whole.
struct TreeRecord final : PlistRecord {
  static constexpr std::array<std::string_view, 5> kKeys = {"a", "d", "i", "s", "z"};
  std::array<plist::Value, kKeys.size()> values;
  std::array<bool, kKeys.size()> found{};
  std::string_view PlistTypeName() const override { return "TreeRecord"; }
  std::vector<PlistBinding> PlistBindings() override {
    std::vector<PlistBinding> bindings;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      bindings.push_back({kKeys[i], &values[i], &found[i]});
    }
    return bindings;
  }
};

// The keys the record found, each with its value described; or the error.
std::string decodeTree(std::string_view content) {
  TreeRecord record;
  if (const Error err = plist::decode(content, record)) return err.Message();
  std::string text;
  for (std::size_t i = 0; i < TreeRecord::kKeys.size(); ++i) {
    if (!record.found[i]) continue;
    text += (text.empty() ? "" : "; ") + std::string(TreeRecord::kKeys[i]) + ": " +
            testing::describe(record.values[i]);
  }
  return text;
}

// The same document in each form: a record's plist::Value field takes its value whole, with the
// dates' instants in UTC. Binary fixtures come from Python's plistlib (FMT_BINARY) for
// {"a": [datetime(2024, 1, 2), [1, True], {"k": "v", "e": []}], "d": datetime(2024, 3, 5, 14, 7,
// 9, 500000), "i": -3, "s": "h\u00e9llo \u2713", "z": 2.5}, which it writes with sorted keys.
TEST(PlistDecode, KeepsWhatStandsUnderTheRecordsKeysWhole) {
  const std::string whole =
      "a: [date 2024-01-02T00:00:00Z, [integer 1, true], {k: string v, e: []}]; "
      "d: date 2024-03-05T14:07:09Z; i: integer -3; s: string h\u00e9llo \u2713; z: real";
  struct Case {
    const char* what;
    std::string content;
    std::string want;
  } cases[] = {
      {"XML",
       xmlPlist("<dict><key>a</key><array><date>2024-01-02T00:00:00Z</date>"
                "<array><integer>1</integer><true/></array>"
                "<dict><key>k</key><string>v</string><key>e</key><array/></dict></array>"
                "<key>d</key><date>2024-03-05T14:07:09Z</date><key>i</key><integer>-3</integer>"
                "<key>s</key><string>h\u00e9llo \u2713</string><key>z</key><real>2.5</real>"
                "<key>other</key><array><date>2024-02-30T00:00:00Z</date></array></dict>"),
       whole},
      {"binary, a date with its fraction of a second",
       fromHex("62706c6973743030d5010203040506101112135161516451695173517aa307080b3341c5a1c4c000"
               "0000a2090a100109d20c0d0e0f5165516ba051763341c5cbaf46c0000013fffffffffffffffd670068"
               "00e9006c006c006f0020271323400400000000000008131517191b1d212a2d2f303537393a3c454e5d"
               "0000000000000101000000000000001400000000000000000000000000000066"),
       "a: [date 2024-01-02T00:00:00Z, [integer 1, true], {e: [], k: string v}]; "
       "d: date 2024-03-05T14:07:09.5Z; i: integer -3; s: string h\u00e9llo \u2713; z: real"},
      {"GNUstep typed, a date with an offset",
       "{ a = (<*D2024-01-02 00:00:00 +0000>, (<*I1>, <*BY>), { k = v; e = (); });\n"
       "  d = <*D2024-03-05 15:07:09 +0100>; i = <*I-3>; s = \"h\\U00e9llo \\U2713\";\n"
       "  z = <*R2.5>; other = <*D2024-02-30 00:00:00 +0000>; }",
       whole},
      {"OpenStep: every scalar a string; a dictionary in an array is no root",
       "{ a = (x, (1), { k = v; }); i = -3; other = (y, { i = 7; }); }",
       "a: [string x, [string 1], {k: string v}]; i: string -3"},
      {"a date that is no day of the calendar, under a key of the record",
       xmlPlist("<dict><key>d</key><date>2024-02-30T00:00:00Z</date></dict>"),
       "plist: error parsing XML property list: invalid date \"2024-02-30T00:00:00Z\""},
      {"the same in the text form", "{ d = <*D2024-02-30 00:00:00 +0000>; }",
       "plist: error parsing text property list: line 1: invalid date \"2024-02-30 00:00:00 "
       "+0000\""},
      {"a text date before the year 0000 in UTC", "{ d = <*D0000-01-01 00:30:00 +0100>; }",
       "plist: error parsing text property list: line 1: invalid date \"0000-01-01 00:30:00 "
       "+0100\""},
      // {"d": datetime(2024, 1, 1)} with the date's number replaced by 1e14, by NaN, and by the
      // seconds of 9999-12-31T23:59:59.5Z and of 0000-01-01T00:00:00Z.
      {"binary date beyond the year 9999",
       fromHex("62706c6973743030d10102516433"
               "42d6bcc41e900000"
               "080b0d00000000000001010000"
               "00000000000300000000000000000000000000000016"),
       "plist: error parsing binary property list: object 2: date out of range"},
      {"binary date NaN",
       fromHex("62706c6973743030d10102516433"
               "7ff8000000000000"
               "080b0d00000000000001010000"
               "00000000000300000000000000000000000000000016"),
       "plist: error parsing binary property list: object 2: date out of range"},
      {"binary date at the end of the year 9999",
       fromHex("62706c6973743030d10102516433"
               "424d62d23c7fc000"
               "080b0d00000000000001010000"
               "00000000000300000000000000000000000000000016"),
       "d: date 9999-12-31T23:59:59.5Z"},
      {"binary date at the start of the year 0000",
       fromHex("62706c6973743030d10102516433"
               "c22d678889000000"
               "080b0d00000000000001010000"
               "00000000000300000000000000000000000000000016"),
       "d: date 0000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeTree(c.content), c.want) << c.what;
}

// A small binary property list can reference one array again and again: {"a": L} with L = [L1,
// L1], L1 = [L2, L2], ... L16 = [1], 2^16 integers in all (plistlib). Under another key it is
// only walked, once per object; under a key of the record each value is kept, and they are
// counted.
TEST(PlistDecode, BoundsTheValuesKeptUnderTheRecordsKeys) {
  const std::string underKey = fromHex(
      "62706c6973743030d101025161a20303a20404a20505a20606a20707a20808a20909a20a0aa20b0ba20c0ca2"
      "0d0da20e0ea20f0fa21010a21111a21212a1131001080b0d101316191c1f2225282b2e3134373a3d3f00000000"
      "00000101000000000000001400000000000000000000000000000041");
  EXPECT_EQ(decodeTree(underKey),
            "plist: error parsing binary property list: more than 65536 values under the "
            "record's keys");
  const std::string elsewhere = fromHex(
      "62706c6973743030d2010203045169556f746865721007a20505a20606a20707a20808a20909a20a0aa20b0b"
      "a20c0ca20d0da20e0ea20f0fa21010a21111a21212a21313a21414a1151001080d0f15171a1d20232629"
      "2c2f3235383b3e41444749000000000000010100000000000000160000000000000000000000000000004b");
  EXPECT_EQ(decodeTree(elsewhere), "i: integer 7");

  std::string trues;
  for (int i = 0; i < 65536; ++i) trues += "<true/>";
  EXPECT_EQ(decodeTree(xmlPlist("<dict><key>a</key><array>" + trues + "</array></dict>")),
            "plist: error parsing XML property list: more than 65536 values under the record's "
            "keys");
  EXPECT_EQ(decodeTree(xmlPlist("<dict><key>b</key><array>" + trues + "</array></dict>")), "");
  EXPECT_EQ(decodeTree(xmlPlist("<dict><key>a</key><array>" + trues.substr(7) + "</array></dict>"))
                .substr(0, 13),
            "a: [true, tru");
  std::string ones = "{ a = (";
  for (int i = 0; i < 65535; ++i) ones += "1,";
  EXPECT_EQ(decodeTree(ones + "); }").substr(0, 20), "a: [string 1, string");
  EXPECT_EQ(decodeTree(ones + "1); }"),
            "plist: error parsing text property list: line 1: more than 65536 values under the "
            "record's keys");
}

// {"a": [X, X, ...]}: one object X (its bytes given), referenced count times (4 objects,
// references of one byte, offsets of four), as plistlib reads it.
std::string oneObjectReferenced(std::uint32_t count, const std::string& object) {
  const auto bigEndian = [](std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
  };
  std::string file = "bplist00";
  std::string offsets;
  const auto add = [&](const std::string& bytes) {
    offsets += bigEndian(file.size(), 4);
    file += bytes;
  };
  add(fromHex("d10102"));
  add(fromHex("5161"));
  add(fromHex("af12") + bigEndian(count, 4) + std::string(count, '\x03'));
  add(object);
  const std::size_t table = file.size();
  return file + offsets + std::string(6, '\0') + fromHex("0401") + bigEndian(4, 8) +
         bigEndian(0, 8) + bigEndian(table, 8);
}

// A value referenced again is kept again: the values kept are counted, the array with them, up
// to 2^16; and so is their text, up to 4 MiB (2^22 bytes).
TEST(PlistDecode, BoundsWhatIsKeptOfObjectsReferencedAgain) {
  const std::string one = fromHex("1001");
  EXPECT_EQ(decodeTree(oneObjectReferenced(65535, one)).substr(0, 25), "a: [integer 1, integer 1,");
  EXPECT_EQ(decodeTree(oneObjectReferenced(65536, one)),
            "plist: error parsing binary property list: more than 65536 values under the "
            "record's keys");
  const std::string text = fromHex("5f1080") + std::string(128, 'x');
  EXPECT_EQ(decodeTree(oneObjectReferenced(32768, text)).substr(0, 20), "a: [string xxxxxxxxx");
  EXPECT_EQ(decodeTree(oneObjectReferenced(32769, text)),
            "plist: error parsing binary property list: more than 4194304 bytes of text under the "
            "record's keys");
}

class PlistFileManagerTest : public ::testing::Test {
 protected:
  static unsigned mode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  testing::TempDir tmp_;
  const std::string root_ = tmp_.Path();
  PlistFileManager manager_;
};

// The settings file of defaults is saved byte for byte as earlier versions wrote it: a setting
// added since, whatever its value, is not written into it.
TEST_F(PlistFileManagerTest, SavesTheDefaultsByteForByteIntoNewFolders) {
  const std::string folder = root_ + "/Library/Application Support/mdm-kelvarin/";
  DefaultKelvarinSettingsFile defaults;
  defaults.Settings.MinimumHoursBetweenCaptures = 24;
  ASSERT_FALSE(manager_.SaveFile(folder, "settings.plist", defaults));

  EXPECT_EQ(ReadFile(folder + "settings.plist").value, kDefaults);
  EXPECT_EQ(mode(root_ + "/Library"), 0755u);
  EXPECT_EQ(mode(folder), 0755u);
}

TEST_F(PlistFileManagerTest, RoundTripsAndReplacesTheFileWhole) {
  const std::string path = root_ + "/settings.plist";
  // The save replaces the file whole (fs/file_system), and so removes what an earlier run's save
  // left.
  const std::string leftover = ".settings.plist.tmp-" + std::to_string(getpid()) + "-1";
  tmp_.WriteFile(leftover, "<plist>");
  tmp_.SetModTime(leftover, 86400);

  for (std::int64_t max : {std::int64_t{-7}, std::int64_t{LLONG_MIN}, std::int64_t{LLONG_MAX}}) {
    DefaultKelvarinSettingsFile saved;
    saved.Settings.AllowAutomaticSystemDiagnosisCreation = true;
    saved.Settings.MaxNumberOfReports = max;
    ASSERT_FALSE(manager_.SaveFile(root_ + "/", "settings.plist", saved));
    KelvarinConfiguration read;
    ASSERT_FALSE(manager_.LoadFile(path, read));
    EXPECT_TRUE(read.AllowAutomaticSystemDiagnosisCreation);
    EXPECT_EQ(read.MaxNumberOfReports, max);
  }
  std::string last = kDefaults;
  last.replace(last.find("<false/>"), 8, "<true/>");
  last.replace(last.find(">5<"), 3, ">9223372036854775807<");
  EXPECT_EQ(ReadFile(path).value, last);
  EXPECT_EQ(tmp_.Entries(), std::vector<std::string>{"settings.plist"});
}

TEST_F(PlistFileManagerTest, SaveFailuresNameTheirStep) {
  tmp_.WriteFile("file", "x");
  tmp_.MakeDir("taken.plist");
  KelvarinConfiguration config;

  Error err = manager_.SaveFile(root_ + "/file/", "settings.plist", config);
  EXPECT_EQ(err.Message(),
            "error creating plist configuration folder: mkdir " + root_ + "/file: file exists");

  err = manager_.SaveFile(root_ + "/", "taken.plist", config);
  EXPECT_EQ(err.Message(), "error saving plist configuration file: rename " + root_ +
                               "/taken.plist: is a directory");

  // A key that XML cannot hold is refused before anything is written; space, tab, CR and LF,
  // which XML allows, are written as they are.
  struct OneKey final : PlistRecord {
    std::string_view key;
    bool flag = false;
    std::string_view PlistTypeName() const override { return "OneKey"; }
    std::vector<PlistBinding> PlistBindings() override { return {{key, &flag}}; }
  };
  const struct {
    std::string_view key;
    std::string message;  // "" when the key is written
  } keys[] = {
      {"BELL\a", "key \"BELL\\a\" holds a character that XML cannot represent"},
      {"UNIT\x1f", "key \"UNIT\\x1f\" holds a character that XML cannot represent"},
      {"LATIN1\xe9", "key \"LATIN1\\xe9\" is not valid UTF-8"},
      {"A KEY\t\r\n", ""},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    OneKey record;
    record.key = k.key;
    std::filesystem::remove_all(root_ + "/new");
    err = manager_.SaveFile(root_ + "/new/", "one.plist", record);
    if (!k.message.empty()) {
      EXPECT_EQ(err.Message(), "error encoding plist configuration: " + k.message);
      EXPECT_FALSE(std::filesystem::exists(root_ + "/new/one.plist"));
      continue;
    }
    ASSERT_FALSE(err) << err.Message();
    EXPECT_NE(ReadFile(root_ + "/new/one.plist").value.find("<key>A KEY\t&#13;\n</key>"),
              std::string::npos);
  }
}

TEST_F(PlistFileManagerTest, LoadFailuresComeFromTheFileSystem) {
  KelvarinConfiguration config;
  Error err = manager_.LoadFile(root_ + "/missing.plist", config);
  EXPECT_TRUE(err.IsNotExist());
  EXPECT_EQ(err.Message(), "open " + root_ + "/missing.plist: no such file or directory");

  err = manager_.LoadFile(root_, config);
  EXPECT_EQ(err.Message(), "read " + root_ + ": is a directory");

  // The reader's memory stays bounded: files larger than 1 MiB are refused before parsing.
  tmp_.WriteFile("large.plist", std::string(1048576, ' '));
  EXPECT_FALSE(manager_.LoadFile(root_ + "/large.plist", config));
  tmp_.WriteFile("huge.plist", std::string(1048577, ' '));
  err = manager_.LoadFile(root_ + "/huge.plist", config);
  EXPECT_EQ(err.Message(), "read " + root_ + "/huge.plist: file too large");
  EXPECT_FALSE(err.IsNotExist());
  EXPECT_EQ(manager_.LoadFile("/dev/zero", config).Message(), "read /dev/zero: file too large");

  tmp_.WriteFile("bad.plist", "<plist><dict><key>MAX_NUMBER_OF_REPORTS</key>");
  err = manager_.LoadFile(root_ + "/bad.plist", config);
  EXPECT_EQ(err.Message(),
            "plist: error parsing XML property list: no element found at line 1, column 45");
}

// The managed settings are read by the same decoder as the settings file, from a file that only
// root can have written; each key's record says whether the file held it.
TEST_F(PlistFileManagerTest, LoadsARootOwnedFileAndSaysWhichKeysItHeld) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of root's needs root to make";
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  const std::string path = root_ + "/managed.plist";
  struct Case {
    std::string what;
    std::string content;
    mode_t mode;
    std::string error;
    bool allow, hasAllow, hasMax, hasMinimum = false;
  } cases[] = {
      {"one key",
       xmlPlist("<dict><key>ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION</key><true/></dict>"), 0644,
       "", true, true, false},
      {"the other key, as its zero value",
       xmlPlist("<dict><key>MAX_NUMBER_OF_REPORTS</key><integer>0</integer></dict>"), 0644, "",
       false, false, true},
      {"the third key",
       xmlPlist("<dict><key>MINIMUM_HOURS_BETWEEN_CAPTURES</key><integer>24</integer></dict>"),
       0644, "", false, false, false, true},
      {"no key of the tool's", "{ OTHER = 1; }", 0644, "", false, false, false},
      {"wrong type",
       xmlPlist("<dict><key>ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION</key><string>true</string>"
                "</dict>"),
       0644,
       "decode " + path +
           ": plist: type mismatch: tried to decode plist type `string' into value of type `bool'",
       false, false, false},
      {"damaged", "<plist><dict>", 0644,
       "decode " + path +
           ": plist: error parsing XML property list: no element found at line 1, "
           "column 13",
       false, false, false},
      {"writable by others", "{}", 0666,
       "refusing " + path + ": writable by group or others (mode 0666)", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tmp_.WriteFile("managed.plist", c.content);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    HeldKelvarinSettings managed;
    const Error err = manager_.LoadRootOwnedFile(path, managed);
    EXPECT_EQ(err.Message(), c.error);
    if (err) continue;
    EXPECT_EQ(managed.Settings.AllowAutomaticSystemDiagnosisCreation, c.allow);
    EXPECT_EQ(managed.Has, (std::array{c.hasAllow, c.hasMax, c.hasMinimum}));
  }

  HeldKelvarinSettings managed;
  const Error missing = manager_.LoadRootOwnedFile(root_ + "/missing.plist", managed);
  EXPECT_TRUE(missing.IsNotExist()) << missing.Message();
}

}  // namespace
}  // namespace kelvarin
