// OutputBuffer: one output stream of a program, read straight into the text that the runner's
// result hands on. No copy of it is made, nor is it ever held twice.
//
// A log query writes hundreds of megabytes. A text that grows by copying holds its old and its
// new copy at once (up to twice the output), so once an output passes kLargeOutput the text
// reserves room for kReserve bytes. That is address space only: the system gives memory to the
// pages that are written, so the process holds little more than the output, and an output of up
// to kReserve bytes is never copied. A larger one grows by doubling from there. On Linux the
// reserved room is backed by huge pages where the system can.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kelvarin {

class OutputBuffer {
 public:
  static constexpr std::size_t kLargeOutput = std::size_t{1} << 20;
  static constexpr std::size_t kReserve = std::size_t{1} << 30;

  // Reads once from fd, which poll has reported readable: what the pipe holds, or a little when
  // it holds nothing (which shows the end of input). Returns what read returned: the bytes read,
  // 0 at the end of input, -1 with errno set. Throws std::bad_alloc when no memory is left.
  ssize_t ReadFrom(int fd);

  const std::string& Text() const { return text_; }
  // Hands the text over; the buffer is empty afterwards.
  std::string Take();

 private:
  void makeRoom(std::size_t room);

  std::string text_;
  bool reserveRefused_ = false;
};

}  // namespace kelvarin
