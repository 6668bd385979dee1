#include "saved_state/fs_saved_state/state_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_env.hpp"

namespace kelvarin {
namespace {

using testing::kCET;
using testing::ScopedTimeZone;

constexpr const char* kZeroFile =
    R"({"last_mdm_kickstart":"0001-01-01T00:00:00Z","last_software_update_kickstart":"0001-01-01T00:00:00Z"})";

// 2024-03-05 14:07:09.123456 in Central Europe.
const Time kWinterLocal = Time::FromUnix(1709644029, 123456000, Zone::Local());

TEST(StateJSON, WritesTheCompactForm) {
  ScopedTimeZone tz(kCET);
  EXPECT_EQ(EncodeState(State{}).value, kZeroFile);

  State state;
  state.LastMDMKickstart = kWinterLocal.WithMonotonic(7);
  state.LastSoftwareUpdateKickstart = Time::FromUnix(1709644029, 500000000, Zone::Fixed(19800));
  auto [text, err] = EncodeState(state);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(text, R"({"last_mdm_kickstart":"2024-03-05T14:07:09.123456+01:00",)"
                  R"("last_software_update_kickstart":"2024-03-05T18:37:09.5+05:30"})");
}

TEST(StateJSON, RefusesToWriteYearsRFC3339CannotHold) {
  for (std::int64_t seconds :
       {std::int64_t{253402300800}, Time::kZeroUnix - std::int64_t{366} * 86400 * 2}) {
    State state;
    state.LastSoftwareUpdateKickstart = Time::FromUnix(seconds, 0, Zone::UTC());
    auto [text, err] = EncodeState(state);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "cannot write " + state.LastSoftwareUpdateKickstart.String() +
                                 ": its year lies outside 0 to 9999");
    EXPECT_EQ(text, "");
  }
}

TEST(StateJSON, ReadsWhatItWritesBackEqual) {
  ScopedTimeZone tz(kCET);
  const State states[] = {
      {},
      {kWinterLocal, Time::FromUnix(1720181229, 0, Zone::Local())},
      {Time::FromUnix(1709644029, 1, Zone::UTC()),
       Time::FromUnix(1709644029, 0, Zone::Fixed(-34200))},
      {Time::FromUnix(253402300799, 999999999, Zone::UTC()),
       Time::FromUnix(-62167219200, 0, Zone::UTC())},
      // Either side of each change of summer time: the hour repeated in October reads back with
      // the offset it was written with, each in the local zone.
      {Time::FromUnix(testing::kCETSummerEnds - 1, 0, Zone::Local()),
       Time::FromUnix(testing::kCETSummerEnds, 0, Zone::Local())},
      {Time::FromUnix(testing::kCETSummerBegins - 1, 0, Zone::Local()),
       Time::FromUnix(testing::kCETSummerBegins, 0, Zone::Local())},
  };
  for (const State& state : states) {
    auto [text, err] = EncodeState(state);
    ASSERT_FALSE(err) << err.Message();
    auto [back, decode_err] = DecodeState(text);
    ASSERT_FALSE(decode_err) << text << ": " << decode_err.Message();
    EXPECT_EQ(back.LastMDMKickstart.String(), state.LastMDMKickstart.String()) << text;
    EXPECT_EQ(back.LastSoftwareUpdateKickstart.String(),
              state.LastSoftwareUpdateKickstart.String());
    EXPECT_TRUE(back.LastMDMKickstart.Equal(state.LastMDMKickstart));
    EXPECT_TRUE(back.LastSoftwareUpdateKickstart.Equal(state.LastSoftwareUpdateKickstart));
    EXPECT_EQ(EncodeState(back).value, text);
  }
}

TEST(StateJSON, ReaderRules) {
  ScopedTimeZone tz(kCET);
  const std::string zero = Time().String();
  const std::string a = "2024-03-05 14:07:09 +0100 CET";  // "2024-03-05T14:07:09+01:00"
  const std::string b = "2024-03-05 13:07:09 +0000 UTC";  // "2024-03-05T13:07:09Z"
  struct Case {
    std::string json;
    std::string mdm, softwareUpdate;
  } cases[] = {
      {"null", zero, zero},
      {" \t\r\n null \n", zero, zero},
      {"{}", zero, zero},
      {kZeroFile, zero, zero},
      {R"( { "last_mdm_kickstart" : "2024-03-05T14:07:09+01:00" ,
           "last_software_update_kickstart" : "2024-03-05T13:07:09Z" } )",
       a, b},
      // Unknown members are skipped whatever they hold, even a known name one level down.
      {R"({"x":[1,{"y":null}],"last_mdm_kickstart":"2024-03-05T14:07:09+01:00","z":true,)"
       R"("w":-1.5e5,"v":{"last_software_update_kickstart":5},"u":"text"})",
       a, zero},
      // Also numbers too large for a double, at any depth.
      {R"({"n":1e999,"last_mdm_kickstart":"2024-03-05T14:07:09+01:00",)"
       R"("last_software_update_kickstart":"2024-03-05T13:07:09Z"})",
       a, b},
      {R"({"x":[-1.5E+400,{"last_mdm_kickstart":2e308}],"last_software_update_kickstart":)"
       R"("2024-03-05T13:07:09Z","y":1)" +
           std::string(400, '0') + R"(,"s":"1e999 \" 1e999"})",
       zero, b},
      // An escaped quote does not end a string: a number after the string is still skipped.
      {R"({"s":"\"","n":1e999,"last_mdm_kickstart":"2024-03-05T14:07:09+01:00"})", a, zero},
      {R"({"LAST_MDM_KICKSTART":"2024-03-05T14:07:09+01:00",)"
       R"("Last_Software_Update_Kickstart":"2024-03-05T13:07:09Z"})",
       a, b},
      // Only ASCII letters fold: the Kelvin sign is not a "k".
      {R"({"last_mdm_\u212Aickstart":5})", zero, zero},
      // The later of two members wins, also when one is spelled in capitals.
      {R"({"last_mdm_kickstart":"2024-03-05T13:07:09Z","last_mdm_kickstart":"2024-03-05T14:07:09+01:00"})",
       "2024-03-05 14:07:09 +0100 CET", zero},
      {R"({"last_mdm_kickstart":"2024-03-05T14:07:09+01:00","LAST_MDM_KICKSTART":"2024-03-05T13:07:09Z"})",
       b, zero},
      // null leaves a time as it is.
      {R"({"last_mdm_kickstart":null,"last_software_update_kickstart":null})", zero, zero},
      {R"({"last_mdm_kickstart":"2024-03-05T13:07:09Z","last_mdm_kickstart":null})", b, zero},
      // Escapes are read before the time is.
      {R"({"last_mdm_kickstar\u0074":"2024-03-05T13:07:09\u005A"})", b, zero},
  };
  for (const auto& c : cases) {
    auto [state, err] = DecodeState(c.json);
    ASSERT_FALSE(err) << c.json << ": " << err.Message();
    EXPECT_EQ(state.LastMDMKickstart.String(), c.mdm) << c.json;
    EXPECT_EQ(state.LastSoftwareUpdateKickstart.String(), c.softwareUpdate) << c.json;
  }
}

TEST(StateJSON, BadContentFailsWithTheZeroState) {
  const std::string deepOpen(100000, '[');
  struct Case {
    std::string json;
    std::string message;
  } cases[] = {
      // Empty or cut off, wherever the cut falls, and whatever came before it.
      {"", "unexpected end of JSON input"},
      {" \n", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {R"({"last_mdm_kickstart")", "unexpected end of JSON input"},
      {R"({"last_mdm_kickstart":)", "unexpected end of JSON input"},
      {R"({"last_mdm_kickstart":"2024-03)", "unexpected end of JSON input"},
      {R"({"last_mdm_kickstart":"2024-03-05T14:07:09+01:00")", "unexpected end of JSON input"},
      {R"({"last_mdm_kickstart":1,)", "unexpected end of JSON input"},
      {R"({"a":tru)", "unexpected end of JSON input"},
      {R"({"a":-)", "unexpected end of JSON input"},
      {R"({"a":"\u00)", "unexpected end of JSON input"},
      {"{\"a\":\"\xc3", "unexpected end of JSON input"},
      {"nul", "unexpected end of JSON input"},
      {"[1,2", "unexpected end of JSON input"},
      {deepOpen, "unexpected end of JSON input"},
      // Not JSON.
      {"{}x", "invalid JSON at byte 3"},
      {"{} {}", "invalid JSON at byte 4"},
      {"\xEF\xBB\xBF{}", "invalid JSON at byte 1"},
      {R"({"a":01})", "invalid JSON at byte 7"},
      {"{\"a\":\"\x01\"}", "invalid JSON at byte 7"},
      // A number too large for a double is one only where it is read.
      {R"({"last_mdm_kickstart":1e999})", "number out of range at byte 27"},
      {R"({"LAST_MDM_KICKSTART":[1,-1e999]})", "number out of range at byte 31"},
      // The digits of a string are no numbers: the huge number is still the first.
      {R"({"last_software_update_kickstart":"2024-03-05T13:07:09Z","last_mdm_kickstart":1e999})",
       "number out of range at byte 83"},
      {R"({"a":1,"last_software_update_kickstart":1)" + std::string(400, '0') + "}",
       "number out of range at byte 441"},
      {"1e999", "number out of range at byte 5"},
      {"[2e308]", "number out of range at byte 6"},
      {R"({"a":1e999)", "unexpected end of JSON input"},
      {R"({"a":1e999}x)", "invalid JSON at byte 12"},
      {R"({"a":1e999,"b":01})", "invalid JSON at byte 17"},
      // JSON, but no state.
      {"[]", "the state must be a JSON object, not an array"},
      {deepOpen + std::string(100000, ']'), "the state must be a JSON object, not an array"},
      {R"("2024-03-05T13:07:09Z")", "the state must be a JSON object, not a string"},
      {"1", "the state must be a JSON object, not a number"},
      {"false", "the state must be a JSON object, not a boolean"},
      {R"({"last_mdm_kickstart":1})",
       R"(member "last_mdm_kickstart": want a string holding an RFC 3339 time, not a number)"},
      {R"({"last_software_update_kickstart":true})",
       R"(member "last_software_update_kickstart": want a string holding an RFC 3339 time, not a boolean)"},
      {R"({"Last_MDM_Kickstart":{}})",
       R"(member "last_mdm_kickstart": want a string holding an RFC 3339 time, not an object)"},
      {R"({"last_mdm_kickstart":["2024-03-05T13:07:09Z"]})",
       R"(member "last_mdm_kickstart": want a string holding an RFC 3339 time, not an array)"},
      {R"({"last_mdm_kickstart":"2024-03-05 14:07:09"})",
       R"(member "last_mdm_kickstart": parsing time "2024-03-05 14:07:09": not an RFC 3339 date-time)"},
      // The first error of meaning is the one reported.
      {R"({"last_mdm_kickstart":"2024-02-30T00:00:00Z","last_software_update_kickstart":1})",
       R"(member "last_mdm_kickstart": parsing time "2024-02-30T00:00:00Z": day out of range)"},
  };
  for (const auto& c : cases) {
    auto [state, err] = DecodeState(c.json);
    ASSERT_TRUE(err) << c.json.substr(0, 80);
    EXPECT_EQ(err.Message(), c.message) << c.json.substr(0, 80);
    EXPECT_TRUE(state.LastMDMKickstart.IsZero());
    EXPECT_TRUE(state.LastSoftwareUpdateKickstart.IsZero());
  }
}

}  // namespace
}  // namespace kelvarin
