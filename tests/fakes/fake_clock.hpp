// FakeClock: a Clock that answers the Time it was given, so tests can stand exactly 24 hours
// after a kickstart, and, when given a step, moves on by it after every reading, so tests can
// tell the readings apart. ScopedTimeZone: sets TZ for the life of a test and restores it after.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/time.hpp"
#include "fakes/scoped_env.hpp"

namespace kelvarin::testing {

class FakeClock final : public Clock {
 public:
  FakeClock() = default;
  explicit FakeClock(Time now) : now(now) {}
  // now, then now moved on by step for each reading before.
  Time Now() const override {
    if (step == 0) return now;
    constexpr std::int64_t kSecond = 1'000'000'000;
    const std::int64_t ns = now.Nanosecond() + step * readings_++;
    return Time::FromUnix(now.UnixSeconds() + ns / kSecond, static_cast<std::int32_t>(ns % kSecond),
                          now.zone());
  }

  Time now;
  std::int64_t step = 0;  // nanoseconds, not negative

 private:
  mutable std::int64_t readings_ = 0;
};

class ScopedTimeZone {
 public:
  // tz is a TZ value, e.g. "CET-1CEST,M3.5.0,M10.5.0/3" (a POSIX rule needs no zone database).
  explicit ScopedTimeZone(const std::string& tz) : tz_(std::in_place, "TZ", tz) { tzset(); }
  ~ScopedTimeZone() {
    tz_.reset();  // TZ as it was, before the C library reads it again
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnv> tz_;
};

// Central European Time with its summer rule.
inline constexpr const char* kCET = "CET-1CEST,M3.5.0,M10.5.0/3";

}  // namespace kelvarin::testing
