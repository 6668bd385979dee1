#include "command_runner/system_runner/output_buffer.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "fs/file_system.hpp"

namespace kelvarin {
namespace {

// Reads the pipe to its end as the runner does, and hands back where the text stood once it had
// reserved its room, and where it stands at the end.
struct Drained {
  std::string text;
  const char* reservedAt = nullptr;
  const char* endedAt = nullptr;
};

Drained drain(int fd) {
  OutputBuffer buffer;
  Drained drained;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, -1) != 1) ADD_FAILURE() << "poll";
    const ssize_t n = buffer.ReadFrom(fd);
    if (n < 0) ADD_FAILURE() << "read";
    if (n <= 0) break;
    if (drained.reservedAt == nullptr && buffer.Text().capacity() >= OutputBuffer::kReserve) {
      drained.reservedAt = buffer.Text().data();
    }
  }
  drained.endedAt = buffer.Text().data();
  drained.text = buffer.Take();
  EXPECT_TRUE(buffer.Text().empty());
  return drained;
}

TEST(OutputBuffer, ReadsAPipeWholeIntoOneTextThatIsNeverCopiedOnceLarge) {
  // Well past the point where the text reserves its room, in writes of odd sizes.
  std::string written;
  for (int i = 0; written.size() < 3 * OutputBuffer::kLargeOutput; ++i) {
    written.append(std::to_string(i)).append(static_cast<std::size_t>(i % 97), 'x').append("\n");
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    const Error err = WriteAll(fds[1], written, "the pipe");
    EXPECT_FALSE(err) << err.Message();
    close(fds[1]);
  });
  const Drained drained = drain(fds[0]);
  writer.join();
  close(fds[0]);

  EXPECT_TRUE(drained.text == written) << drained.text.size() << " of " << written.size();
  ASSERT_NE(drained.reservedAt, nullptr);
  EXPECT_EQ(drained.endedAt, drained.reservedAt);
}

}  // namespace
}  // namespace kelvarin
