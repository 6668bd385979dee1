// The tool's side of the time oracle (time_oracle.py). Requests, each a row of fields:
//   zone TZ             makes TZ the local zone (setenv, then tzset); answers {}
//   format SECONDS NS   the instant in the local zone: {"string": String(), "rfc3339": RFC3339()}
//   parse TEXT          Time::ParseRFC3339(TEXT): {"unix": S, "ns": N, "zone": "utc", "local" or
//                       "fixed", "offset": Offset(), "string": String(), "rfc3339": RFC3339()},
//                       or {"error": HEX}
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "base/time.hpp"
#include "oracles/oracle_io.hpp"

namespace {

using kelvarin::Time;
using kelvarin::Zone;
using kelvarin::testing::Answer;
using kelvarin::testing::Hex;
using kelvarin::testing::NextField;
using kelvarin::testing::ReadField;

const char* kindName(Zone::Kind kind) {
  switch (kind) {
    case Zone::Kind::UTC:
      return "utc";
    case Zone::Kind::Local:
      return "local";
    case Zone::Kind::Fixed:
      return "fixed";
  }
  return "?";
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  for (;;) {
    const std::optional<std::string> request = ReadField();
    if (!request) return 0;
    if (*request == "zone") {
      const std::string tz = NextField();
      setenv("TZ", tz.c_str(), 1);
      tzset();
      Answer(nlohmann::json::object());
    } else if (*request == "format") {
      const std::int64_t seconds = std::stoll(NextField());
      const auto nanoseconds = static_cast<std::int32_t>(std::stol(NextField()));
      const Time time = Time::FromUnix(seconds, nanoseconds, Zone::Local());
      Answer({{"string", time.String()}, {"rfc3339", time.RFC3339()}});
    } else if (*request == "parse") {
      auto [time, err] = Time::ParseRFC3339(NextField());
      if (err) {
        Answer({{"error", Hex(err.Message())}});
      } else {
        Answer({{"unix", time.UnixSeconds()},
                {"ns", time.Nanosecond()},
                {"zone", kindName(time.zone().kind())},
                {"offset", time.Offset()},
                {"string", time.String()},
                {"rfc3339", time.RFC3339()}});
      }
    } else {
      std::cerr << "time oracle driver: unknown request \"" << *request << "\"\n";
      return 2;
    }
  }
}
