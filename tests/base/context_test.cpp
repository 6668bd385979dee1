#include "base/context.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

namespace kelvarin {
namespace {

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(Context, CancelFromAnotherThreadWakesTheWaiterAndSetsTheError) {
  Context ctx;
  ASSERT_GE(ctx.WakeFd(), 0);
  EXPECT_NE(fcntl(ctx.WakeFd(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_FALSE(ctx.Cancelled());
  EXPECT_FALSE(ctx.Err());
  EXPECT_FALSE(readable(ctx.WakeFd()));

  std::thread([&ctx] {
    ctx.Cancel();
    ctx.Cancel();  // a second cancel changes nothing
  }).join();

  EXPECT_TRUE(ctx.Cancelled());
  EXPECT_EQ(ctx.Err().Message(), "context canceled");
  EXPECT_TRUE(readable(ctx.WakeFd()));
  EXPECT_TRUE(readable(ctx.WakeFd()));  // stays readable: nobody drains it
}

}  // namespace
}  // namespace kelvarin
