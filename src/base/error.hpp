// Error: the one failure value of the tool. An empty Error means success; otherwise it carries
// one message and, when it comes straight from a system call, the system error number.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace kelvarin {

class [[nodiscard]] Error {
 public:
  // Success.
  Error() = default;

  // A failure with the given message and no system error number.
  static Error New(std::string message) { return Error(std::move(message), 0); }

  // A failure that came from the system: "OPERATION PATH: REASON", keeping errnum so that
  // callers can test IsNotExist() without reading text.
  static Error FromErrno(std::string_view operation, std::string_view path, int errnum);

  // A failure whose message is made by the caller but whose cause is still errnum.
  static Error WithErrno(std::string message, int errnum) {
    return Error(std::move(message), errnum);
  }

  explicit operator bool() const { return failed_; }
  const std::string& Message() const { return message_; }
  // True for the system's "does not exist" condition (ENOENT).
  bool IsNotExist() const;

 private:
  Error(std::string message, int errnum)
      : failed_(true), message_(std::move(message)), errnum_(errnum) {}

  bool failed_ = false;
  std::string message_;
  int errnum_ = 0;
};

// The lower-case description of a system error number, as a Unix reader expects it:
// "no such file or directory", "permission denied", "not a directory".
std::string ErrnoReason(int errnum);

}  // namespace kelvarin
