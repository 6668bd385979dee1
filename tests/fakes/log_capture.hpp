// LogCapture: while alive, the tool's log lines are collected here instead of reaching standard
// error and the system log. The standard-error header is the fixed text "HEADER ".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "log/log.hpp"

namespace kelvarin::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> standardError;              // whole lines, header and newline included
  std::vector<std::pair<int, std::string>> systemLog;  // priority, message

 private:
  LogSinks saved_;
};

}  // namespace kelvarin::testing
