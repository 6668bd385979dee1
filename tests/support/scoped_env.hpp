// ScopedEnv: sets (or, with nullopt, unsets) an environment variable for one scope and restores
// what it was afterwards. ScopedTimeZone: sets TZ for the life of a test and restores it after.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>
#include <utility>

namespace kelvarin::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> old_;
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
// South of the equator, with the rules of 2024: Sydney's summer time runs from the first Sunday
// of October to the first Sunday of April; Santiago's changes at midnight, as its clocks go from
// Saturday 24:00 to Sunday 01:00 in September and back to Saturday 23:00 in April.
inline constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
inline constexpr const char* kSantiago = "<-04>4<-03>,M9.1.6/24,M4.1.6/24";

// The instants of the summer-time changes of 2024 in those zones (the first second of the new
// offset), in seconds since 1970.
inline constexpr long long kCETSummerBegins = 1711846800;     // 03-31 02:00 CET is 03:00 CEST
inline constexpr long long kCETSummerEnds = 1729990800;       // 10-27 03:00 CEST is 02:00 CET
inline constexpr long long kSydneySummerEnds = 1712419200;    // 04-07 03:00 AEDT is 02:00 AEST
inline constexpr long long kSydneySummerBegins = 1728144000;  // 10-06 02:00 AEST is 03:00 AEDT
inline constexpr long long kSantiagoSummerEnds = 1712458800;  // 04-07 00:00 -03 is 04-06 23:00 -04
inline constexpr long long kSantiagoSummerBegins = 1725768000;  // 09-08 00:00 -04 is 01:00 -03

}  // namespace kelvarin::testing
