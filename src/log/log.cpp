#include "log/log.hpp"

#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace kelvarin {

namespace {
constexpr int kNotice = 5;  // LOG_NOTICE, no facility bits: the system's default facility applies
}  // namespace

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void doLog(int level, const char* message) { logSinks().systemLog(level, message); }

std::string localHeader() {
  // localtime_r need not read the zone settings itself (POSIX leaves that to tzset).
  static const bool zoneRead = (tzset(), true);
  (void)zoneRead;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(buffer, n);
}

LogSinks defaultLogSinks() {
  return LogSinks{
      [](std::string_view line) { writeAll(STDERR_FILENO, line); },
      [](int level, const char* message) { ::syslog(level, "%s", message); },
      localHeader,
  };
}

LogSinks& logSinks() {
  static LogSinks sinks = defaultLogSinks();
  return sinks;
}

void printLine(const std::string& message) {
  std::string line = logSinks().header();
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  logSinks().standardError(line);
}

void sysLogMessage(const std::string& message) {
  // std::string already holds a terminating zero byte; a zero byte inside the message ends
  // what the system log receives, as with any C string.
  doLog(kNotice, message.c_str());
}

}  // namespace kelvarin
