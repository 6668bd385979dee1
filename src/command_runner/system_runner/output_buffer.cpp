#include "command_runner/system_runner/output_buffer.hpp"

#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <utility>

namespace kelvarin {

namespace {

// The room offered to a read when the pipe says it holds nothing.
constexpr std::size_t kMinRead = std::size_t{4} << 10;

// Asks Linux to back the room with huge pages where it can: a page's first touch is costly (very
// much so under virtualization), and 2 MiB pages need 512 times fewer of them.
void adviseHugePages([[maybe_unused]] char* data, [[maybe_unused]] std::size_t size) {
#if defined(MADV_HUGEPAGE)
  // The whole huge pages within the room.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t head =
      (kHugePage - reinterpret_cast<std::uintptr_t>(data) % kHugePage) % kHugePage;
  if (size <= head) return;
  const std::size_t length = (size - head) / kHugePage * kHugePage;
  if (length > 0) madvise(data + head, length, MADV_HUGEPAGE);
#endif
}

}  // namespace

ssize_t OutputBuffer::ReadFrom(int fd) {
  // A string has no room that is not zeroed first, so the room is just what the pipe holds: every
  // byte is zeroed once.
  int held = 0;
  const std::size_t room =
      ioctl(fd, FIONREAD, &held) == 0 && held > 0 ? static_cast<std::size_t>(held) : kMinRead;
  const std::size_t size = text_.size();
  makeRoom(room);
  text_.resize(size + room);
  const ssize_t n = read(fd, text_.data() + size, room);
  text_.resize(size + (n > 0 ? static_cast<std::size_t>(n) : 0));
  return n;
}

std::string OutputBuffer::Take() { return std::exchange(text_, {}); }

void OutputBuffer::makeRoom(std::size_t room) {
  if (text_.capacity() - text_.size() >= room || text_.size() < kLargeOutput ||
      text_.capacity() >= kReserve || reserveRefused_) {
    return;
  }
  try {
    text_.reserve(kReserve);
  } catch (const std::bad_alloc&) {
    // A system that counts address space as memory may refuse; grow as usual then.
    reserveRefused_ = true;
    return;
  }
  adviseHugePages(text_.data(), text_.capacity());
}

}  // namespace kelvarin
