#include "base/time.hpp"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>

#include "base/ascii.hpp"
#include "base/format.hpp"

namespace kelvarin {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr std::int64_t kDaysPer400Years = 146097;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

struct ZoneAt {
  int offset = 0;
  std::string abbreviation;  // empty for a zone without a name
};

// The local zone at an instant, as the C library knows it. An instant it cannot place (years
// beyond its range) is shown in UTC.
ZoneAt localZoneAt(std::int64_t unixSeconds) {
  // localtime_r need not read TZ itself; do it once. Tests that change TZ call tzset().
  static const bool initialised = (tzset(), true);
  (void)initialised;
  if constexpr (sizeof(time_t) < sizeof(std::int64_t)) {
    if (unixSeconds < std::numeric_limits<time_t>::min() ||
        unixSeconds > std::numeric_limits<time_t>::max()) {
      return {0, "UTC"};
    }
  }
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return {0, "UTC"};
  return {static_cast<int>(tm.tm_gmtoff), tm.tm_zone != nullptr ? tm.tm_zone : ""};
}

ZoneAt zoneAt(const Zone& zone, std::int64_t unixSeconds) {
  switch (zone.kind()) {
    case Zone::Kind::UTC:
      return {0, "UTC"};
    case Zone::Kind::Fixed:
      return {zone.fixedOffset(), ""};
    case Zone::Kind::Local:
      break;
  }
  return localZoneAt(unixSeconds);
}

struct Civil {
  std::int64_t year = 1;
  unsigned month = 1;
  unsigned day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The calendar date and time of day of an instant shifted by offset seconds. Works for every
// 64-bit second count: the day count is moved by whole 400-year cycles (which repeat the
// Gregorian calendar exactly) into the range of the standard calendar types.
Civil civilOf(std::int64_t unixSeconds, int offset) {
  std::int64_t days = unixSeconds / kSecondsPerDay;
  std::int64_t secondOfDay = unixSeconds % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  secondOfDay += offset;
  const std::int64_t carry = floorDiv(secondOfDay, kSecondsPerDay);
  days += carry;
  secondOfDay -= carry * kSecondsPerDay;

  const std::int64_t cycles = floorDiv(days, kDaysPer400Years);
  const std::int64_t rest = days - cycles * kDaysPer400Years;
  const std::chrono::year_month_day ymd{
      std::chrono::sys_days{std::chrono::days{static_cast<std::chrono::days::rep>(rest)}}};

  Civil c;
  c.year = static_cast<int>(ymd.year()) + cycles * 400;
  c.month = static_cast<unsigned>(ymd.month());
  c.day = static_cast<unsigned>(ymd.day());
  c.hour = static_cast<int>(secondOfDay / 3600);
  c.minute = static_cast<int>(secondOfDay / 60 % 60);
  c.second = static_cast<int>(secondOfDay % 60);
  return c;
}

void appendPadded(std::string& out, std::uint64_t value, int width) {
  char buffer[24];
  int n = 0;
  do {
    buffer[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(buffer[--n]);
}

std::uint64_t magnitude(std::int64_t value) {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

void appendDate(std::string& out, const Civil& c) {
  if (c.year < 0) out.push_back('-');
  appendPadded(out, magnitude(c.year), 4);
  out.push_back('-');
  appendPadded(out, c.month, 2);
  out.push_back('-');
  appendPadded(out, c.day, 2);
}

// hh:mm:ss, then the nanoseconds without their trailing zeros when they are not zero.
void appendClock(std::string& out, const Civil& c, std::int32_t nanoseconds) {
  appendPadded(out, static_cast<std::uint64_t>(c.hour), 2);
  out.push_back(':');
  appendPadded(out, static_cast<std::uint64_t>(c.minute), 2);
  out.push_back(':');
  appendPadded(out, static_cast<std::uint64_t>(c.second), 2);
  if (nanoseconds == 0) return;
  std::string fraction;
  appendPadded(fraction, static_cast<std::uint64_t>(nanoseconds), 9);
  fraction.erase(fraction.find_last_not_of('0') + 1);
  out.push_back('.');
  out.append(fraction);
}

// "+0100": the sign, hours and minutes (seconds of an offset are not shown).
void appendOffset(std::string& out, int offset, bool colon) {
  out.push_back(offset < 0 ? '-' : '+');
  const std::uint64_t minutes = magnitude(offset) / 60;
  appendPadded(out, minutes / 60, 2);
  if (colon) out.push_back(':');
  appendPadded(out, minutes % 60, 2);
}

// The number that the `count` decimal digits at pos hold (no sign), or -1.
int digitsAt(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos > text.size() || text.size() - pos < count) return -1;
  unsigned value = 0;
  const char* first = text.data() + pos;
  const auto [stop, ec] = std::from_chars(first, first + count, value);
  return ec == std::errc() && stop == first + count ? static_cast<int>(value) : -1;
}

std::chrono::steady_clock::time_point processStart() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}
// Taken while the program starts, so that monotonic readings count from the process start.
[[maybe_unused]] const auto kProcessStartTaken = processStart();

}  // namespace

int Time::Offset() const { return zoneAt(zone_, seconds_).offset; }

Time Time::WithMonotonic(std::int64_t monotonicNs) const {
  Time t = *this;
  t.monotonic_ = monotonicNs;
  return t;
}

std::int64_t Time::Sub(const Time& other) const {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t seconds;
  if (__builtin_sub_overflow(seconds_, other.seconds_, &seconds)) {
    return seconds_ > other.seconds_ ? kMax : kMin;
  }
  std::int64_t nanos = nanoseconds_ - other.nanoseconds_;
  // Give both parts the same sign, so that the product overflows only when the sum does.
  if (seconds > 0 && nanos < 0) {
    --seconds;
    nanos += kNanosPerSecond;
  } else if (seconds < 0 && nanos > 0) {
    ++seconds;
    nanos -= kNanosPerSecond;
  }
  std::int64_t total;
  if (__builtin_mul_overflow(seconds, kNanosPerSecond, &total) ||
      __builtin_add_overflow(total, nanos, &total)) {
    return seconds > 0 || (seconds == 0 && nanos > 0) ? kMax : kMin;
  }
  return total;
}

std::string Time::String() const {
  const ZoneAt zone = zoneAt(zone_, seconds_);
  const Civil c = civilOf(seconds_, zone.offset);
  std::string out;
  out.reserve(64);
  appendDate(out, c);
  out.push_back(' ');
  appendClock(out, c, nanoseconds_);
  out.push_back(' ');
  appendOffset(out, zone.offset, false);
  out.push_back(' ');
  if (zone.abbreviation.empty()) {
    appendOffset(out, zone.offset, false);
  } else {
    out.append(zone.abbreviation);
  }
  if (monotonic_) {
    out.append(" m=");
    out.push_back(*monotonic_ < 0 ? '-' : '+');
    const std::uint64_t m = magnitude(*monotonic_);
    appendPadded(out, m / kNanosPerSecond, 1);
    out.push_back('.');
    appendPadded(out, m % kNanosPerSecond, 9);
  }
  return out;
}

std::string Time::RFC3339() const {
  int offset = Offset();
  if (offset % 60 != 0) offset = 0;
  const Civil c = civilOf(seconds_, offset);
  std::string out;
  out.reserve(40);
  appendDate(out, c);
  out.push_back('T');
  appendClock(out, c, nanoseconds_);
  if (offset == 0) {
    out.push_back('Z');
  } else {
    appendOffset(out, offset, true);
  }
  return out;
}

Result<Time> Time::ParseRFC3339(std::string_view text) {
  const auto fail = [&](std::string_view why) {
    return Result<Time>(Errorf("parsing time %q: %s", text, why));
  };
  const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };

  // 2006-01-02T15:04:05
  const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
  const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2);
  const int second = digitsAt(text, 17, 2);
  if (year < 0 || at(4) != '-' || month < 0 || at(7) != '-' || day < 0 || at(10) != 'T' ||
      hour < 0 || at(13) != ':' || minute < 0 || at(16) != ':' || second < 0) {
    return fail("not an RFC 3339 date-time");
  }
  std::size_t i = 19;

  // A fraction of any length; digits after the ninth are dropped.
  std::int32_t nanoseconds = 0;
  if (at(i) == '.') {
    const std::size_t start = ++i;
    while (i < text.size() && IsAsciiDigit(text[i])) ++i;
    if (i == start) return fail("not an RFC 3339 date-time");
    const std::size_t kept = std::min<std::size_t>(i - start, 9);
    nanoseconds = digitsAt(text, start, kept);
    for (std::size_t n = kept; n < 9; ++n) nanoseconds *= 10;
  }

  bool utc = false;
  int offsetHours = 0, offsetMinutes = 0, sign = 1;
  if (at(i) == 'Z') {
    utc = true;
    ++i;
  } else if (at(i) == '+' || at(i) == '-') {
    sign = at(i) == '-' ? -1 : 1;
    offsetHours = digitsAt(text, i + 1, 2);
    offsetMinutes = digitsAt(text, i + 4, 2);
    if (offsetHours < 0 || at(i + 3) != ':' || offsetMinutes < 0) {
      return fail("not an RFC 3339 date-time");
    }
    i += 6;
  } else {
    return fail("not an RFC 3339 date-time");
  }
  if (i != text.size()) return fail("not an RFC 3339 date-time");

  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.month().ok()) return fail("month out of range");
  if (!date.ok()) return fail("day out of range");
  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minute out of range");
  if (second > 59) return fail("second out of range");
  if (offsetHours > 23 || offsetMinutes > 59) return fail("time zone offset out of range");

  const int offset = sign * (offsetHours * 3600 + offsetMinutes * 60);
  const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
  const std::int64_t unixSeconds = days * kSecondsPerDay + std::int64_t{hour} * 3600 +
                                   std::int64_t{minute} * 60 + second - offset;

  Zone zone = Zone::UTC();
  if (!utc) {
    zone = localZoneAt(unixSeconds).offset == offset ? Zone::Local() : Zone::Fixed(offset);
  }
  return Time::FromUnix(unixSeconds, nanoseconds, zone);
}

Time SystemClock::Now() const {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const auto sinceStart = std::chrono::steady_clock::now() - processStart();
  return Time::FromUnix(now.tv_sec, static_cast<std::int32_t>(now.tv_nsec), Zone::Local())
      .WithMonotonic(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceStart).count());
}

}  // namespace kelvarin
