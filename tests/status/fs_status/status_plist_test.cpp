#include "status/fs_status/status_plist.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plist-manager/settings_decoding.hpp"

namespace kelvarin {
namespace {

Time utc(const char* rfc3339) {
  auto [time, err] = Time::ParseRFC3339(rfc3339);
  EXPECT_FALSE(err) << err.Message();
  return time;
}

std::string encoded(const StatusRecord& record) {
  auto [text, err] = EncodeStatusRecord(record);
  return err ? "encoding failed: " + err.Message() : text;
}

StatusRecord healMode() {
  StatusRecord record;
  record.Mode = "heal";
  return record;
}

constexpr const char* kHeader = testing::kXmlPlistHeader;

// Every key at once, as the file holds them, and read back the same.
TEST(StatusPlist, WritesEveryKeyWithItsTypeAndReadsItBack) {
  StatusRecord r;
  r.Version = "25";
  r.Mode = "heal";
  r.LastRunStart = utc("2026-12-18T03:08:31Z");
  r.LastRunEnd = utc("2026-12-18T03:08:40Z");
  r.LastExitStatus = 1;
  r.LastError = "error kickstarting mdm: error code from command[5]: <no>\n";
  r.LastSuccessfulRun = utc("2026-12-18T02:08:40Z");
  r.MDMEnrolled = true;
  r.MDMIdentityError = false;
  r.MDMClientStuck = true;
  r.MDMSoftwareUpdatesStuck = false;
  r.MDMClientRestarted = false;
  r.SoftwareUpdateDaemonRestarted = true;
  r.LastMDMKickstart = utc("2026-12-16T01:00:00Z");
  r.LastSoftwareUpdateDaemonKickstart = utc("2026-12-18T03:08:35Z");
  r.MDMIdentityErrorRuns = 0;
  r.MDMIdentityErrorSince = utc("2026-12-17T00:00:00Z");
  r.MDMClientStuckSince = utc("2026-12-16T00:08:31Z");
  r.MDMClientStuckRuns = 50;
  r.MDMSoftwareUpdatesStuckRuns = 0;
  r.MDMSoftwareUpdatesStuckSince = utc("2026-12-17T12:00:00Z");
  r.MDMKickstarts = {utc("2026-12-16T01:00:00Z")};
  r.SoftwareUpdateDaemonKickstarts = {utc("2026-12-01T00:00:00Z"), utc("2026-12-18T03:08:35Z")};
  r.MDMClientRecoveredAfterKickstart = false;
  r.CaptureResult = "created";
  r.LastCapture = utc("2026-12-18T03:08:33Z");
  const std::string file = std::string(kHeader) +
                           "\t<dict>\n"
                           "\t\t<key>CaptureResult</key>\n"
                           "\t\t<string>created</string>\n"
                           "\t\t<key>LastCapture</key>\n"
                           "\t\t<date>2026-12-18T03:08:33Z</date>\n"
                           "\t\t<key>LastError</key>\n"
                           "\t\t<string>error kickstarting mdm: error code from command[5]: "
                           "&lt;no&gt;\n</string>\n"
                           "\t\t<key>LastExitStatus</key>\n"
                           "\t\t<integer>1</integer>\n"
                           "\t\t<key>LastMDMKickstart</key>\n"
                           "\t\t<date>2026-12-16T01:00:00Z</date>\n"
                           "\t\t<key>LastRunEnd</key>\n"
                           "\t\t<date>2026-12-18T03:08:40Z</date>\n"
                           "\t\t<key>LastRunStart</key>\n"
                           "\t\t<date>2026-12-18T03:08:31Z</date>\n"
                           "\t\t<key>LastSoftwareUpdateDaemonKickstart</key>\n"
                           "\t\t<date>2026-12-18T03:08:35Z</date>\n"
                           "\t\t<key>LastSuccessfulRun</key>\n"
                           "\t\t<date>2026-12-18T02:08:40Z</date>\n"
                           "\t\t<key>MDMClientRecoveredAfterKickstart</key>\n"
                           "\t\t<false/>\n"
                           "\t\t<key>MDMClientRestarted</key>\n"
                           "\t\t<false/>\n"
                           "\t\t<key>MDMClientStuck</key>\n"
                           "\t\t<true/>\n"
                           "\t\t<key>MDMClientStuckRuns</key>\n"
                           "\t\t<integer>50</integer>\n"
                           "\t\t<key>MDMClientStuckSince</key>\n"
                           "\t\t<date>2026-12-16T00:08:31Z</date>\n"
                           "\t\t<key>MDMEnrolled</key>\n"
                           "\t\t<true/>\n"
                           "\t\t<key>MDMIdentityError</key>\n"
                           "\t\t<false/>\n"
                           "\t\t<key>MDMIdentityErrorRuns</key>\n"
                           "\t\t<integer>0</integer>\n"
                           "\t\t<key>MDMIdentityErrorSince</key>\n"
                           "\t\t<date>2026-12-17T00:00:00Z</date>\n"
                           "\t\t<key>MDMKickstarts</key>\n"
                           "\t\t<array>\n"
                           "\t\t\t<date>2026-12-16T01:00:00Z</date>\n"
                           "\t\t</array>\n"
                           "\t\t<key>MDMSoftwareUpdatesStuck</key>\n"
                           "\t\t<false/>\n"
                           "\t\t<key>MDMSoftwareUpdatesStuckRuns</key>\n"
                           "\t\t<integer>0</integer>\n"
                           "\t\t<key>MDMSoftwareUpdatesStuckSince</key>\n"
                           "\t\t<date>2026-12-17T12:00:00Z</date>\n"
                           "\t\t<key>Mode</key>\n"
                           "\t\t<string>heal</string>\n"
                           "\t\t<key>SoftwareUpdateDaemonKickstarts</key>\n"
                           "\t\t<array>\n"
                           "\t\t\t<date>2026-12-01T00:00:00Z</date>\n"
                           "\t\t\t<date>2026-12-18T03:08:35Z</date>\n"
                           "\t\t</array>\n"
                           "\t\t<key>SoftwareUpdateDaemonRestarted</key>\n"
                           "\t\t<true/>\n"
                           "\t\t<key>Version</key>\n"
                           "\t\t<string>25</string>\n"
                           "\t</dict>\n"
                           "</plist>";
  EXPECT_EQ(encoded(r), file);
  auto [read, err] = DecodeStatusRecord(file);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(encoded(read.Record), file);
  EXPECT_TRUE(read.WrongTypes.empty());

  // A record without a key is a dictionary without an entry.
  EXPECT_EQ(encoded(StatusRecord{}), std::string(kHeader) + "\t<dict/>\n</plist>");
}

// A key of another type counts as absent and is named; the others are kept, in any form the
// record may have been converted to. The binary fixture is Python's plistlib (FMT_BINARY) of
// {"Version": "25", "Mode": "heal", "LastRunStart": datetime(2026, 12, 18, 3, 8, 31),
// "LastExitStatus": 0, "MDMClientStuck": True, "MDMClientStuckRuns": 2, "MDMKickstarts":
// [datetime(2026, 12, 17, 3, 8, 31, 500000), datetime(2026, 12, 18, 3, 8, 40)], "Other": 2.5}.
TEST(StatusPlist, ReadsTheKeysOfTheRightTypesAndNamesTheOthers) {
  StatusRecord binary;
  binary.Version = "25";
  binary.Mode = "heal";
  binary.LastRunStart = utc("2026-12-18T03:08:31Z");
  binary.LastExitStatus = 0;
  binary.MDMClientStuck = true;
  binary.MDMClientStuckRuns = 2;
  binary.MDMKickstarts = {utc("2026-12-17T03:08:31Z"), utc("2026-12-18T03:08:40Z")};
  StatusRecord mixed;
  mixed.Mode = "heal";
  mixed.MDMClientStuckRuns = 4;
  mixed.LastCapture = utc("2026-12-18T03:08:31Z");
  struct Case {
    const char* what;
    std::string content;
    StatusRecord want;
    std::vector<std::string> wrongTypes;
  } cases[] = {
      {"binary",
       testing::fromHex(
           "62706c6973743030d80102030405060708090a0b0c0d1011125e4c617374457869745374617475735c4c"
           "61737452756e53746172745e4d444d436c69656e74537475636b5f10124d444d436c69656e7453747563"
           "6b52756e735d4d444d4b69636b737461727473544d6f6465554f746865725756657273696f6e10003341"
           "c86a6d97800000091002a20e0f3341c869c4d7c000003341c86a6d9c000000546865616c234004000000"
           "000000523235081928354459676c727a7c8586888b949da2ab0000000000000101000000000000001300"
           "0000000000000000000000000000ae"),
       binary,
       {}},
      {"wrong types beside right ones",
       std::string(kHeader) +
           "<dict><key>Mode</key><string>heal</string>"
           "<key>Version</key><integer>25</integer>"
           "<key>MDMClientStuck</key><integer>1</integer>"
           "<key>MDMClientStuckRuns</key><integer>4</integer>"
           "<key>MDMClientStuckSince</key><string>2026-12-18T03:08:31Z</string>"
           "<key>LastCapture</key><date>2026-12-18T03:08:31Z</date>"
           "<key>LastRunEnd</key><real>1.5</real>"
           "<key>MDMKickstarts</key><array><date>2026-12-18T03:08:31Z</date><string>x</string>"
           "</array>"
           "<key>SoftwareUpdateDaemonKickstarts</key><array><integer>3</integer></array>"
           "<key>CaptureResult</key><dict/>"
           "</dict></plist>",
       mixed,
       {"Version (integer, not string)", "LastRunEnd (real, not date)",
        "MDMClientStuck (integer, not boolean)", "MDMClientStuckSince (string, not date)",
        "MDMKickstarts (array holding a string, not array of dates)",
        "SoftwareUpdateDaemonKickstarts (array holding an integer, not array of dates)",
        "CaptureResult (dictionary, not string)"}},
      {"empty texts and lists are no values, other keys are ignored",
       std::string(kHeader) +
           "<dict><key>LastError</key><string></string><key>MDMKickstarts</key><array/>"
           "<key>Mode</key><string>heal</string><key>Unknown</key><date>2026-12-18T03:08:31Z"
           "</date></dict></plist>",
       healMode(),
       {}},
      {"OpenStep: every value a string",
       "{ Mode = heal; LastExitStatus = 0; }",
       healMode(),
       {"LastExitStatus (string, not integer)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [read, err] = DecodeStatusRecord(c.content);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(encoded(read.Record), encoded(c.want));
    EXPECT_EQ(read.WrongTypes, c.wrongTypes);
    for (const auto& text : {read.Record.Version, read.Record.Mode, read.Record.LastError,
                             read.Record.CaptureResult}) {
      EXPECT_TRUE(!text || !text->empty());
    }
  }
}

TEST(StatusPlist, RefusesWhatIsNoRecord) {
  const struct {
    const char* what;
    std::string content;
    std::string message;
  } cases[] = {
      {"a root array", std::string(kHeader) + "<array/></plist>",
       "plist: type mismatch: tried to decode plist type `array' into value of type "
       "`StatusRecord'"},
      {"damaged", std::string(kHeader) + "<dict><key>Mode</key>",
       "plist: error parsing XML property list: no element found at line 4, column 21"},
      {"a date that is no day",
       std::string(kHeader) +
           "<dict><key>LastRunStart</key><date>2026-02-30T00:00:00Z</date></dict></plist>",
       "plist: error parsing XML property list: invalid date \"2026-02-30T00:00:00Z\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeStatusRecord(c.content).err.Message(), c.message) << c.what;
}

// Texts come from the log: whatever bytes a tool printed, and however many.
TEST(StatusPlist, WritesAnyTextAsXmlCanHoldItAndCutsALongOne) {
  const std::string cut(kMaxStatusTextBytes - 4, 'x');
  const struct {
    const char* what;
    std::string text;
    std::string written;
  } cases[] = {
      {"bytes that are no UTF-8 and a control character", "sw_vers: \xff\x1b[0m",
       "sw_vers: \ufffd\ufffd[0m"},
      {"line ends of either kind", "one\r\ntwo\rthree\n\r", "one\ntwo\nthree\n\n"},
      {"just short enough", std::string(kMaxStatusTextBytes, 'x'),
       std::string(kMaxStatusTextBytes, 'x')},
      {"a byte too long", std::string(kMaxStatusTextBytes + 1, 'x'), cut + "x\u2026"},
      {"cut before a character, not inside it", cut + "\u2713" + "tail", cut + "\u2026"},
      {"nor after its second byte", std::string(kMaxStatusTextBytes - 5, 'x') + "\u2713" + "tail",
       std::string(kMaxStatusTextBytes - 5, 'x') + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StatusRecord record;
    record.LastError = c.text;
    auto [file, err] = EncodeStatusRecord(record);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(file.find('\r'), std::string::npos);
    auto [read, readErr] = DecodeStatusRecord(file);
    ASSERT_FALSE(readErr) << readErr.Message();
    EXPECT_EQ(read.Record.LastError, c.written);
    EXPECT_LE(read.Record.LastError->size(), kMaxStatusTextBytes);
  }
}

}  // namespace
}  // namespace kelvarin
