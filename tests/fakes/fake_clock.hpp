// FakeClock: a Clock that answers the Time it was given, so tests can stand exactly 24 hours
// after a kickstart, and, when given a journal (fake_collaborators.hpp), is one second later for
// each line in it, so tests can tell which call a reading followed. ScopedTimeZone: sets TZ for
// the life of a test and restores it after.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "fakes/scoped_env.hpp"

namespace kelvarin::testing {

class FakeClock final : public Clock {
 public:
  FakeClock() = default;
  explicit FakeClock(Time now) : now(now) {}
  // now, moved on by a second for each line of the journal.
  Time Now() const override {
    if (journal == nullptr) return now;
    return Time::FromUnix(now.UnixSeconds() + static_cast<std::int64_t>(journal->size()),
                          now.Nanosecond(), now.zone());
  }

  Time now;
  const std::vector<std::string>* journal = nullptr;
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
