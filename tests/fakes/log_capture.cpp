#include "fakes/log_capture.hpp"

namespace kelvarin::testing {

LogCapture::LogCapture() : saved_(logSinks()) {
  logSinks() = LogSinks{
      [this](std::string_view line) { standardError.emplace_back(line); },
      [this](int level, const char* message) { systemLog.emplace_back(level, message); },
      [] { return std::string("HEADER "); },
  };
}

LogCapture::~LogCapture() { logSinks() = saved_; }

}  // namespace kelvarin::testing
