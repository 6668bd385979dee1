#include "base/handles.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <utility>

namespace kelvarin {
namespace {

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Fd, ClosesWhatItHoldsExactlyOnce) {
  const int a = openNull(), b = openNull();
  ASSERT_TRUE(isOpen(a) && isOpen(b));
  {
    Fd held;
    {
      Fd first(a);
      Fd second(std::move(first));
      held = std::move(second);
    }  // the two moved from hold nothing to close
    EXPECT_TRUE(isOpen(a));
    EXPECT_EQ(held.get(), a);
    held = Fd(b);  // closes a, holds b
    EXPECT_FALSE(isOpen(a));
    EXPECT_TRUE(isOpen(b));
  }
  EXPECT_FALSE(isOpen(b));

  const int c = openNull();
  {
    Fd handedOver(c);
    EXPECT_EQ(handedOver.Release(), c);
  }
  EXPECT_TRUE(isOpen(c));
  Fd closing(c);
  EXPECT_EQ(closing.Close(), 0);
  EXPECT_FALSE(isOpen(c));
  EXPECT_EQ(closing.Close(), 0);  // nothing held any more

  // A tool started without standard input gets descriptor 0 from its first open.
  Fd zero(0);
  EXPECT_TRUE(zero.open());
  EXPECT_EQ(zero.Release(), 0);
}

}  // namespace
}  // namespace kelvarin
