#include "base/time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

#include "base/format.hpp"
#include "support/scoped_env.hpp"

namespace kelvarin {
namespace {

using testing::kCET;
using testing::ScopedTimeZone;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// 2024-03-05 13:07:09 UTC, a winter day in Europe; and 2024-07-05 12:07:09 UTC, a summer one.
constexpr std::int64_t kWinter = 1709644029;
constexpr std::int64_t kSummer = 1720181229;

TEST(Time, ZeroMeansNeverAndShowsTheStartOfYearOne) {
  ScopedTimeZone tz(kCET);
  const Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.String(), "0001-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(zero.RFC3339(), "0001-01-01T00:00:00Z");
  EXPECT_FALSE(Time::FromUnix(kWinter, 0, Zone::UTC()).IsZero());
}

TEST(Time, TextFormsShowTheZoneTheTimeCarries) {
  struct Case {
    const char* tz;
    Time time;
    const char* report;
    const char* rfc3339;
  } cases[] = {
      {kCET, Time::FromUnix(kWinter, 500000000, Zone::Local()), "2024-03-05 14:07:09.5 +0100 CET",
       "2024-03-05T14:07:09.5+01:00"},
      {kCET, Time::FromUnix(kSummer, 123456000, Zone::Local()),
       "2024-07-05 14:07:09.123456 +0200 CEST", "2024-07-05T14:07:09.123456+02:00"},
      {kCET, Time::FromUnix(kWinter, 1, Zone::UTC()), "2024-03-05 13:07:09.000000001 +0000 UTC",
       "2024-03-05T13:07:09.000000001Z"},
      {kCET, Time::FromUnix(kWinter, 0, Zone::Fixed(19800)), "2024-03-05 18:37:09 +0530 +0530",
       "2024-03-05T18:37:09+05:30"},
      {kCET, Time::FromUnix(kWinter, 0, Zone::Fixed(-12600)), "2024-03-05 09:37:09 -0330 -0330",
       "2024-03-05T09:37:09-03:30"},
      {kCET, Time::FromUnix(kWinter, 0, Zone::Fixed(0)), "2024-03-05 13:07:09 +0000 +0000",
       "2024-03-05T13:07:09Z"},
      // A local zone whose offset is zero is written with "Z" as well.
      {"GMT0", Time::FromUnix(kWinter, 0, Zone::Local()), "2024-03-05 13:07:09 +0000 GMT",
       "2024-03-05T13:07:09Z"},
      // The C library's own abbreviation, even when it is numeric.
      {"<+0530>-5:30", Time::FromUnix(kWinter, 0, Zone::Local()), "2024-03-05 18:37:09 +0530 +0530",
       "2024-03-05T18:37:09+05:30"},
      // An offset with seconds cannot be written in RFC 3339; UTC keeps the instant.
      {kCET, Time::FromUnix(kWinter, 0, Zone::Fixed(3208)), "2024-03-05 14:00:37 +0053 +0053",
       "2024-03-05T13:07:09Z"},
      // Crossing midnight and the year backwards with a negative offset.
      {kCET, Time::FromUnix(1704067199, 0, Zone::Fixed(-3600)), "2023-12-31 22:59:59 -0100 -0100",
       "2023-12-31T22:59:59-01:00"},
      // The far ends of the 64-bit second count.
      {kCET, Time::FromUnix(kMax, 999999999, Zone::UTC()),
       "292277026596-12-04 15:30:07.999999999 +0000 UTC", "292277026596-12-04T15:30:07.999999999Z"},
      {kCET, Time::FromUnix(kMin, 0, Zone::UTC()), "-292277022657-01-27 08:29:52 +0000 UTC",
       "-292277022657-01-27T08:29:52Z"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone tz(c.tz);
    EXPECT_EQ(c.time.String(), c.report);
    EXPECT_EQ(c.time.RFC3339(), c.rfc3339);
  }
}

// The last second before each change of summer time of 2024 and the first after it, north and
// south of the equator: each instant is shown with the offset and abbreviation in force at that
// instant, and its RFC 3339 form reads back into the local zone at the same instant. Santiago's
// changes move the date across midnight, forward in September and back in April.
TEST(Time, TheHoursAroundEachSummerTimeChange) {
  using testing::kSantiago;
  using testing::kSydney;
  struct Case {
    const char* tz;
    std::int64_t seconds;
    const char* report;
    const char* rfc3339;
  } cases[] = {
      {kCET, testing::kCETSummerBegins - 1, "2024-03-31 01:59:59 +0100 CET",
       "2024-03-31T01:59:59+01:00"},
      {kCET, testing::kCETSummerBegins, "2024-03-31 03:00:00 +0200 CEST",
       "2024-03-31T03:00:00+02:00"},
      {kCET, testing::kCETSummerEnds - 1, "2024-10-27 02:59:59 +0200 CEST",
       "2024-10-27T02:59:59+02:00"},
      {kCET, testing::kCETSummerEnds, "2024-10-27 02:00:00 +0100 CET", "2024-10-27T02:00:00+01:00"},
      {kSydney, testing::kSydneySummerEnds - 1, "2024-04-07 02:59:59 +1100 AEDT",
       "2024-04-07T02:59:59+11:00"},
      {kSydney, testing::kSydneySummerEnds, "2024-04-07 02:00:00 +1000 AEST",
       "2024-04-07T02:00:00+10:00"},
      {kSydney, testing::kSydneySummerBegins - 1, "2024-10-06 01:59:59 +1000 AEST",
       "2024-10-06T01:59:59+10:00"},
      {kSydney, testing::kSydneySummerBegins, "2024-10-06 03:00:00 +1100 AEDT",
       "2024-10-06T03:00:00+11:00"},
      {kSantiago, testing::kSantiagoSummerEnds - 1, "2024-04-06 23:59:59 -0300 -03",
       "2024-04-06T23:59:59-03:00"},
      {kSantiago, testing::kSantiagoSummerEnds, "2024-04-06 23:00:00 -0400 -04",
       "2024-04-06T23:00:00-04:00"},
      {kSantiago, testing::kSantiagoSummerBegins - 1, "2024-09-07 23:59:59 -0400 -04",
       "2024-09-07T23:59:59-04:00"},
      {kSantiago, testing::kSantiagoSummerBegins, "2024-09-08 01:00:00 -0300 -03",
       "2024-09-08T01:00:00-03:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " at " + std::to_string(c.seconds));
    ScopedTimeZone tz(c.tz);
    const Time t = Time::FromUnix(c.seconds, 0, Zone::Local());
    EXPECT_EQ(t.String(), c.report);
    EXPECT_EQ(t.RFC3339(), c.rfc3339);
    auto [read, err] = Time::ParseRFC3339(c.rfc3339);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(read.UnixSeconds(), c.seconds);
    EXPECT_EQ(read.String(), c.report);
  }
}

TEST(Time, LocalTimesAtTheFarEndsDoNotBreak) {
  // Where the C library cannot place an instant in the local zone, it is shown in UTC.
  ScopedTimeZone tz(kCET);
  struct Case {
    std::int64_t seconds;
    const char* report;
    const char* rfc3339;
  } cases[] = {
      {kMax, "292277026596-12-04 15:30:07 +0000 UTC", "292277026596-12-04T15:30:07Z"},
      {kMin, "-292277022657-01-27 08:29:52 +0000 UTC", "-292277022657-01-27T08:29:52Z"},
      {Time::kZeroUnix, "0001-01-01 01:00:00 +0100 CET", "0001-01-01T01:00:00+01:00"},
      {0, "1970-01-01 01:00:00 +0100 CET", "1970-01-01T01:00:00+01:00"},
  };
  for (const auto& c : cases) {
    const Time t = Time::FromUnix(c.seconds, 0, Zone::Local());
    EXPECT_EQ(t.String(), c.report);
    EXPECT_EQ(t.RFC3339(), c.rfc3339);
  }
}

TEST(Time, ClockReadingsShowTheMonotonicClockSinceTheStart) {
  ScopedTimeZone tz(kCET);
  const Time t = Time::FromUnix(kWinter, 123456000, Zone::Local());
  EXPECT_EQ(t.WithMonotonic(95012345678).String(),
            "2024-03-05 14:07:09.123456 +0100 CET m=+95.012345678");
  EXPECT_EQ(t.WithMonotonic(5).String(), "2024-03-05 14:07:09.123456 +0100 CET m=+0.000000005");
  EXPECT_EQ(t.WithMonotonic(5).RFC3339(), "2024-03-05T14:07:09.123456+01:00");
  EXPECT_TRUE(t.WithMonotonic(5).Equal(t));
}

TEST(Time, SystemClockGivesLocalTimeWithAMonotonicReading) {
  ScopedTimeZone tz(kCET);
  SystemClock clock;
  // The bounds come from the clock the tool reads: time() may read a coarser clock (Linux's),
  // which can still show the last second just after the finer one has moved on.
  const auto realtimeSeconds = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec);
  };
  const std::int64_t before = realtimeSeconds();
  const Time first = clock.Now();
  const Time second = clock.Now();
  EXPECT_EQ(first.zone(), Zone::Local());
  EXPECT_GE(first.UnixSeconds(), before);
  EXPECT_LE(first.UnixSeconds(), realtimeSeconds());
  ASSERT_TRUE(first.Monotonic() && second.Monotonic());
  EXPECT_GE(first.Monotonic().value_or(-1), 0);
  EXPECT_LE(first.Monotonic().value_or(-1), second.Monotonic().value_or(-1));
  EXPECT_NE(first.String().find(" CET m=+"), std::string::npos) << first.String();
}

TEST(Time, SubGivesNanosecondsAndSaturates) {
  const Time now = SystemClock().Now();
  struct Case {
    Time a, b;
    std::int64_t want;
  } cases[] = {
      {Time::FromUnix(86400, 0, Zone::UTC()), Time::FromUnix(0, 0, Zone::Fixed(3600)),
       86400000000000},
      {Time::FromUnix(0, 0, Zone::UTC()), Time::FromUnix(1, 500000000, Zone::UTC()), -1500000000},
      {now, Time(), kMax},
      {Time(), now, kMin},
      {Time::FromUnix(kMax, 0, Zone::UTC()), Time::FromUnix(kMin, 0, Zone::UTC()), kMax},
      {Time::FromUnix(kMin, 0, Zone::UTC()), Time::FromUnix(kMax, 0, Zone::UTC()), kMin},
      // Exactly the largest value, and one past it.
      {Time::FromUnix(9223372036, 854775807, Zone::UTC()), Time::FromUnix(0, 0, Zone::UTC()), kMax},
      {Time::FromUnix(9223372036, 854775808, Zone::UTC()), Time::FromUnix(0, 0, Zone::UTC()), kMax},
      {Time::FromUnix(0, 0, Zone::UTC()), Time::FromUnix(9223372036, 854775808, Zone::UTC()), kMin},
      {Time::FromUnix(0, 0, Zone::UTC()), Time::FromUnix(9223372036, 854775807, Zone::UTC()),
       -kMax},
      // The seconds alone would overflow, the whole difference does not.
      {Time::FromUnix(9223372037, 0, Zone::UTC()), Time::FromUnix(0, 999999999, Zone::UTC()),
       9223372036000000001},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.Sub(c.b), c.want) << c.a.RFC3339() << " - " << c.b.RFC3339();
  }
}

TEST(Time, ReadsRFC3339IntoTheZoneItNames) {
  ScopedTimeZone tz(kCET);
  struct Case {
    const char* text;
    const char* report;   // how the time read is shown
    const char* written;  // how it is written back
  } cases[] = {
      {"2024-03-05T14:07:09+01:00", "2024-03-05 14:07:09 +0100 CET", "2024-03-05T14:07:09+01:00"},
      {"2024-07-05T14:07:09+02:00", "2024-07-05 14:07:09 +0200 CEST", "2024-07-05T14:07:09+02:00"},
      // The local zone has another offset at that instant: a zone without a name.
      {"2024-07-05T14:07:09+01:00", "2024-07-05 14:07:09 +0100 +0100", "2024-07-05T14:07:09+01:00"},
      // The hour that the end of summer time repeats: each offset is the local one once.
      {"2024-10-27T02:30:00+02:00", "2024-10-27 02:30:00 +0200 CEST", "2024-10-27T02:30:00+02:00"},
      {"2024-10-27T02:30:00+01:00", "2024-10-27 02:30:00 +0100 CET", "2024-10-27T02:30:00+01:00"},
      // The hour that its beginning skips: that instant is 03:30 CEST, so +01:00 is no local time.
      {"2024-03-31T02:30:00+01:00", "2024-03-31 02:30:00 +0100 +0100", "2024-03-31T02:30:00+01:00"},
      {"2024-03-05T14:07:09.500+05:30", "2024-03-05 14:07:09.5 +0530 +0530",
       "2024-03-05T14:07:09.5+05:30"},
      {"2024-03-05T13:07:09Z", "2024-03-05 13:07:09 +0000 UTC", "2024-03-05T13:07:09Z"},
      {"2024-03-05T13:07:09-00:00", "2024-03-05 13:07:09 +0000 +0000", "2024-03-05T13:07:09Z"},
      {"2024-03-05T13:07:09.000Z", "2024-03-05 13:07:09 +0000 UTC", "2024-03-05T13:07:09Z"},
      {"2024-03-05T13:07:09.1234567899999Z", "2024-03-05 13:07:09.123456789 +0000 UTC",
       "2024-03-05T13:07:09.123456789Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01 00:00:00 +0000 UTC", "0001-01-01T00:00:00Z"},
      {"0000-01-01T00:00:00+01:00", "0000-01-01 00:00:00 +0100 CET", "0000-01-01T00:00:00+01:00"},
      {"9999-12-31T23:59:59-23:59", "9999-12-31 23:59:59 -2359 -2359", "9999-12-31T23:59:59-23:59"},
      {"2024-02-29T00:00:00Z", "2024-02-29 00:00:00 +0000 UTC", "2024-02-29T00:00:00Z"},
      {"2000-02-29T00:00:00Z", "2000-02-29 00:00:00 +0000 UTC", "2000-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto [t, err] = Time::ParseRFC3339(c.text);
    ASSERT_FALSE(err) << c.text << ": " << err.Message();
    EXPECT_EQ(t.String(), c.report) << c.text;
    EXPECT_EQ(t.RFC3339(), c.written) << c.text;
    EXPECT_FALSE(t.Monotonic());
  }
  EXPECT_TRUE(Time::ParseRFC3339("0001-01-01T00:00:00Z").value.IsZero());
  EXPECT_EQ(Time::ParseRFC3339("2024-03-05T14:07:09+01:00").value.UnixSeconds(), kWinter);
}

TEST(Time, RejectsWhatIsNotAnRFC3339DateTime) {
  EXPECT_EQ(Time::ParseRFC3339("2024-03-05 14:07:09").err.Message(),
            "parsing time \"2024-03-05 14:07:09\": not an RFC 3339 date-time");
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"", "not an RFC 3339 date-time"},
      {"2024-03-05T14:07:09", "not an RFC 3339 date-time"},
      {"2024-03-05t14:07:09Z", "not an RFC 3339 date-time"},
      {"2024-03-05T14:07:09z", "not an RFC 3339 date-time"},
      {"2024-03-05T14:07:09.Z", "not an RFC 3339 date-time"},
      {"2024-03-05T14:07:09+0100", "not an RFC 3339 date-time"},
      {"2024-03-05T14:07:09+01", "not an RFC 3339 date-time"},
      {"2024-03-05T14:07:09Z ", "not an RFC 3339 date-time"},
      {" 2024-03-05T14:07:09Z", "not an RFC 3339 date-time"},
      {"2024-3-05T14:07:09Z", "not an RFC 3339 date-time"},
      {"24-03-05T14:07:09Z", "not an RFC 3339 date-time"},
      {"2024-03-05T14:07Z", "not an RFC 3339 date-time"},
      {"+024-03-05T14:07:09Z", "not an RFC 3339 date-time"},
      // A non-digit after the first digit of a fixed-width field.
      {"20a4-03-05T14:07:09Z", "not an RFC 3339 date-time"},
      {"2024-03-05T14:07:09+0a:00", "not an RFC 3339 date-time"},
      {"2024-00-05T14:07:09Z", "month out of range"},
      {"2024-13-05T14:07:09Z", "month out of range"},
      {"2024-03-00T14:07:09Z", "day out of range"},
      {"2023-02-29T14:07:09Z", "day out of range"},
      {"2024-04-31T14:07:09Z", "day out of range"},
      {"2024-03-05T24:00:00Z", "hour out of range"},
      {"2024-03-05T14:60:09Z", "minute out of range"},
      {"2024-03-05T14:07:60Z", "second out of range"},
      {"2024-03-05T14:07:09+24:00", "time zone offset out of range"},
      {"2024-03-05T14:07:09-01:60", "time zone offset out of range"},
  };
  for (const auto& c : cases) {
    auto [t, err] = Time::ParseRFC3339(c.text);
    ASSERT_TRUE(err) << c.text;
    EXPECT_EQ(err.Message(), std::string("parsing time ") + Quote(c.text) + ": " + c.why);
    EXPECT_TRUE(t.IsZero()) << c.text;
  }
}

}  // namespace
}  // namespace kelvarin
