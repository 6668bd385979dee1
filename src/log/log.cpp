#include "log/log.hpp"

#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "fs/file_system.hpp"

namespace kelvarin {

namespace {

constexpr int kNotice = 5;  // LOG_NOTICE, no facility bits: the system's default facility applies

// Hands one zero-terminated message to the system log sink: syslog(level, "%s", message).
void doLog(int level, const char* message) { logSinks().systemLog(level, message); }

// "YYYY/MM/DD HH:MM:SS " for the current local time.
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

}  // namespace

LogSinks defaultLogSinks() {
  return LogSinks{
      // A failed write to standard error is ignored: logging reports nothing to its callers, and
      // standard error is where it would report it.
      [](std::string_view line) { (void)WriteAll(STDERR_FILENO, line, "standard error"); },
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
