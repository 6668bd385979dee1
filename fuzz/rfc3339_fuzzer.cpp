// RFC 3339 times on their own, as the state file holds them. A time that reads is written back
// and read again to the same instant and offset, and written the same way again; every failure
// says why.
#include <stdlib.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/time.hpp"

// A local zone with a summer rule, so that times read from the input land in all three kinds of
// zone (UTC, local, a fixed offset) whatever zone the machine has.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto [time, err] = kelvarin::Time::ParseRFC3339(text);
  if (err) {
    if (err.Message().empty() || !time.IsZero()) std::abort();
    return 0;
  }
  const std::string written = time.RFC3339();
  auto [back, backErr] = kelvarin::Time::ParseRFC3339(written);
  if (backErr || !back.Equal(time) || back.Offset() != time.Offset() || back.Sub(time) != 0 ||
      back.RFC3339() != written) {
    std::abort();
  }
  if (time.String().empty()) std::abort();
  return 0;
}
