#include "synthetic_log.hpp"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace kelvarin::bench {

namespace {

constexpr std::string_view kHeader =
    "Timestamp                       Thread     Type        Activity             PID    TTL  \n";

// Entries too long for one line are split in two; none lacks its comma.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
constexpr std::string_view kEveryday[] = {
    "[com.apple.ManagedClient:HTTPUtil] >>>>> Sending request to MDM Server",
    "[com.apple.ManagedClient:MDMDaemon] Checking for pending commands on channel Device",
    "[com.apple.ManagedClient:Agent] Scheduled tokens update for user 501 in 3600 seconds",
    "[com.apple.ManagedClient:HTTPUtil] Request headers: "
    "Content-Type=application/x-apple-aspen-mdm",
    "[com.apple.ManagedClient:MDMDaemon] Idle timer fired, releasing resources",
    "[com.apple.xpc:connection] [0x7f9c2d004a20] activating connection: mach=true listener=false "
    "peer=false name=com.apple.mdmclient.daemon",
    "[com.apple.ManagedClient:Profiles] Evaluating installed profile com.example.wifi (3 payloads)",
    "[com.apple.network:connection] nw_connection_report_state_with_handler [C14] reporting state "
    "ready",
};
// NOLINTEND(bugprone-suspicious-missing-comma)

// The server request comes first.
constexpr std::string_view kMarkers[] = {
    "[com.apple.ManagedClient:MDMDaemon] Processing server request: InstalledApplicationList  "
    "for: <Device>",
    "[com.apple.ManagedClient:HTTPUtil] <<<<< MDM Server response: received response, status 200",
    "[com.apple.ManagedClient:MDMDaemon] Unable to create MDM identity: SecIdentityCreate failed "
    "(-25300)",
};

constexpr std::string_view kTypes[] = {"Default    ", "Info       ", "Debug      ", "Error      "};

// A small generator with a fixed seed, so that every run sees the same text.
struct XorShift {
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  std::uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

}  // namespace

std::string SyntheticLog(std::size_t bytes, SyntheticLogOptions options) {
  std::string text;
  text.reserve(bytes + 512);
  text.append(kHeader);
  XorShift random;
  std::uint64_t micros = 0;
  std::size_t marker = 0;
  for (std::size_t line = 1; text.size() < bytes; ++line) {
    micros += 1 + random.Next() % 50000;
    const std::uint64_t seconds = micros / 1000000;
    char head[128];
    const int n = std::snprintf(
        head, sizeof head, "2024-03-%02u %02u:%02u:%02u.%06u+0100 0x%-8x %s0x%-19x%-7u0    ",
        static_cast<unsigned>(3 + seconds / 86400 % 28), static_cast<unsigned>(seconds / 3600 % 24),
        static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60),
        static_cast<unsigned>(micros % 1000000),
        static_cast<unsigned>(0x2c000 + random.Next() % 0x1000), kTypes[random.Next() % 4].data(),
        static_cast<unsigned>(random.Next() % 0x100000), static_cast<unsigned>(412));
    text.append(head, static_cast<std::size_t>(n));
    text.append("mdmclient: ");
    std::string_view message = kEveryday[random.Next() % std::size(kEveryday)];
    if (line % kMarkerEvery == 0) {
      message = options.answered ? kMarkers[marker++ % std::size(kMarkers)] : kMarkers[0];
    }
    text.append(message);
    text.push_back('\n');
  }
  text.resize(bytes);
  return text;
}

}  // namespace kelvarin::bench
