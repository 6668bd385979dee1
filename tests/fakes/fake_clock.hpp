// FakeClock: a Clock that answers the Time it was given, so tests can stand exactly 24 hours
// after a kickstart. ScopedTimeZone: sets TZ for the life of a test and restores it after.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "base/time.hpp"

namespace kelvarin::testing {

class FakeClock final : public Clock {
 public:
  FakeClock() = default;
  explicit FakeClock(Time now) : now(now) {}
  Time Now() const override { return now; }

  Time now;
};

class ScopedTimeZone {
 public:
  // tz is a TZ value, e.g. "CET-1CEST,M3.5.0,M10.5.0/3" (a POSIX rule needs no zone database).
  explicit ScopedTimeZone(const std::string& tz) {
    if (const char* old = getenv("TZ")) saved_ = old;
    setenv("TZ", tz.c_str(), 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Central European Time with its summer rule.
inline constexpr const char* kCET = "CET-1CEST,M3.5.0,M10.5.0/3";

}  // namespace kelvarin::testing
