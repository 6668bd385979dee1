// Time: a point in time with nanoseconds and its zone. The zero Time is
// 0001-01-01 00:00:00 UTC and means "never".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kelvarin {

// The zone a Time is shown in: UTC, the machine's local zone (offset and abbreviation from the
// C library at that instant), or a fixed offset without a name.
class Zone {
 public:
  enum class Kind { UTC, Local, Fixed };
  static Zone UTC() { return Zone(Kind::UTC, 0); }
  static Zone Local() { return Zone(Kind::Local, 0); }
  static Zone Fixed(int offsetSeconds) { return Zone(Kind::Fixed, offsetSeconds); }
  Zone() = default;
  Kind kind() const { return kind_; }
  // Only meaningful for Fixed.
  int fixedOffset() const { return offset_; }
  bool operator==(const Zone&) const = default;

 private:
  Zone(Kind kind, int offset) : kind_(kind), offset_(offset) {}
  Kind kind_ = Kind::UTC;
  int offset_ = 0;
};

class Time {
 public:
  // Seconds from 0001-01-01 00:00:00 UTC to the Unix epoch.
  static constexpr std::int64_t kZeroUnix = -62135596800;

  Time() = default;  // the zero Time
  // nanoseconds must lie in [0, 1e9).
  static Time FromUnix(std::int64_t seconds, std::int32_t nanoseconds, Zone zone) {
    Time t;
    t.seconds_ = seconds;
    t.nanoseconds_ = nanoseconds;
    t.zone_ = zone;
    return t;
  }

  bool IsZero() const { return seconds_ == kZeroUnix && nanoseconds_ == 0; }
  std::int64_t UnixSeconds() const { return seconds_; }
  std::int32_t Nanosecond() const { return nanoseconds_; }
  const Zone& zone() const { return zone_; }
  // The offset from UTC in seconds at this instant, in this Time's zone.
  int Offset() const;
  // A copy carrying a monotonic clock reading (nanoseconds since the process started).
  Time WithMonotonic(std::int64_t monotonicNs) const;
  std::optional<std::int64_t> Monotonic() const { return monotonic_; }

  // this - other in nanoseconds, saturating at the 64-bit limits.
  std::int64_t Sub(const Time& other) const;
  // Same instant (zone and monotonic reading ignored).
  bool Equal(const Time& other) const {
    return seconds_ == other.seconds_ && nanoseconds_ == other.nanoseconds_;
  }

  // "2024-03-05 14:07:09.5 +0100 CET", with " m=+95.012345678" when it carries a monotonic
  // reading; the offset is repeated for a zone without an abbreviation.
  std::string String() const;
  // "2024-03-05T14:07:09.5+01:00"; "Z" for offset 0. Years outside 0..9999 are written with
  // more digits or a sign, which is no longer RFC 3339. An offset that is
  // not a whole number of minutes (old local mean times) cannot be written, so such a time is
  // written in UTC, which keeps its instant.
  std::string RFC3339() const;
  // Reads the RFC 3339 form: UTC for "Z"; the local zone when it has exactly that offset at that
  // instant; else a fixed zone without a name.
  static Result<Time> ParseRFC3339(std::string_view text);

 private:
  std::int64_t seconds_ = kZeroUnix;
  std::int32_t nanoseconds_ = 0;
  Zone zone_;
  std::optional<std::int64_t> monotonic_;
};

// The source of the current time; components that read the clock take one so tests can set it.
class Clock {
 public:
  virtual ~Clock() = default;
  // The current time in the local zone, with nanoseconds and a monotonic reading.
  virtual Time Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  Time Now() const override;
};

}  // namespace kelvarin
