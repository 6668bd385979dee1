// The owner of a descriptor: it closes what it holds when it goes out of scope, so that no way out
// of a function leaves one open. The owner of an open folder is in fs/dir_handle.hpp.
#pragma once

#include <utility>

namespace kelvarin {

// One descriptor (-1 for none).
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~Fd() { Reset(); }

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  // Closes the descriptor held, if any, and holds fd instead.
  void Reset(int fd = -1);
  // Closes the descriptor now and returns what close returned (0, or -1 with errno set), for a
  // caller to whom a failed close means lost data; 0 when none is held.
  [[nodiscard]] int Close();
  // Hands the descriptor over without closing it; the caller owns it from then on.
  [[nodiscard]] int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace kelvarin
