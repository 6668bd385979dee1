#include "base/context.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace kelvarin {

namespace {
void setFlags(int fd) {
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}
}  // namespace

Context::Context() {
  int fds[2];
  if (pipe(fds) == 0) {
    setFlags(fds[0]);
    setFlags(fds[1]);
    wake_read_ = fds[0];
    wake_write_ = fds[1];
  }
}

Context::~Context() {
  if (wake_read_ >= 0) close(wake_read_);
  if (wake_write_ >= 0) close(wake_write_);
}

void Context::Cancel() {
  if (cancelled_.exchange(true)) return;
  if (wake_write_ >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_write_, &byte, 1);
  }
}

Error Context::Err() const {
  return Cancelled() ? Error::New("context canceled") : Error();
}

}  // namespace kelvarin
