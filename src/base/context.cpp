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
    wakeRead_.Reset(fds[0]);
    wakeWrite_.Reset(fds[1]);
  }
}

void Context::Cancel() {
  if (cancelled_.exchange(true)) return;
  if (wakeWrite_.open()) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(wakeWrite_.get(), &byte, 1);
  }
}

Error Context::Err() const { return Cancelled() ? Error::New("context canceled") : Error(); }

}  // namespace kelvarin
