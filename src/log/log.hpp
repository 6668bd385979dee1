// The tool's logging: PrintF writes a line to standard error, beginning with the local date and
// time, and sends the same message to the system log at notice priority; SysLogF sends to the
// system log alone. Both format with the tool's printf-style verbs (base/format.hpp).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/format.hpp"

namespace kelvarin {

// What PrintF and SysLogF hand their formatted message to.
void printLine(const std::string& message);
void sysLogMessage(const std::string& message);

template <class... Args>
void SysLogF(FormatString<Args...> format, const Args&... args) {
  sysLogMessage(Format(format, args...));
}

template <class... Args>
void PrintF(FormatString<Args...> format, const Args&... args) {
  const std::string message = Format(format, args...);
  printLine(message);
  sysLogMessage(message);
}

// Where log output goes. Tests replace the sinks for the duration of a test (LogCapture in
// tests/fakes); the defaults write to descriptor 2 and call syslog.
struct LogSinks {
  // Receives one whole standard-error line (header, message, newline) to write in one piece.
  std::function<void(std::string_view line)> standardError;
  // Receives the priority and the zero-terminated message.
  std::function<void(int level, const char* message)> systemLog;
  // The line header's local date and time: "YYYY/MM/DD HH:MM:SS ".
  std::function<std::string()> header;
};
LogSinks& logSinks();
LogSinks defaultLogSinks();

}  // namespace kelvarin
