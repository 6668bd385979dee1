// Log text for the benchmarks, shaped like the unified log's default style: a header line, then
// one entry per line (date and time, thread, type, activity, process ID, TTL, the sender and its
// message), oldest first. Most entries are the MDM client's everyday messages; about one line in
// kMarkerEvery carries one of the three markers the diagnosis looks for, in turn: a server
// request, a successful server response, an identity failure.
#pragma once

#include <cstddef>
#include <string>

namespace kelvarin::bench {

inline constexpr std::size_t kMarkerEvery = 4000;

struct SyntheticLogOptions {
  // False: the log of a client that has not heard from its server. No line holds a successful
  // response or an identity failure (only server requests, none for an OS update), so that each
  // check has to read the whole output.
  bool answered = true;
};

// Exactly `bytes` bytes of log text; the same for the same arguments.
std::string SyntheticLog(std::size_t bytes, SyntheticLogOptions options = {});

}  // namespace kelvarin::bench
