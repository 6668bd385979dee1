#include "log/log.hpp"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fakes/log_capture.hpp"
#include "support/next_definition.hpp"
#include "support/output_capture.hpp"
#include "support/scoped_env.hpp"

namespace kelvarin {
namespace {
// While set, the time that this program's clock reads, in seconds since 1970.
std::optional<time_t> plantedNow;
}  // namespace
}  // namespace kelvarin

// This program's own time, which the tool's calls reach in this test program: it reads the
// planted time, or the C library's clock.
extern "C" time_t time(time_t* timer) {
  static const auto real = kelvarin::testing::NextDefinition<decltype(::time)>("time");
  if (!kelvarin::plantedNow) return real(timer);
  if (timer != nullptr) *timer = *kelvarin::plantedNow;
  return *kelvarin::plantedNow;
}

namespace kelvarin {
namespace {

using testing::LogCapture;
using testing::OutputCapture;
using testing::ScopedTimeZone;

TEST(PrintF, WritesOneHeaderedLineThenTheSameMessageToTheSystemLog) {
  struct Case {
    std::string line;       // what standard error receives, after the header
    std::string systemLog;  // what the system log receives
  };
  const auto check = [](const LogCapture& log, const Case& c) {
    EXPECT_EQ(log.standardError, std::vector<std::string>{"HEADER " + c.line});
    EXPECT_EQ(log.systemLog, (std::vector<std::pair<int, std::string>>{{5, c.systemLog}}));
  };
  {
    LogCapture log;  // formatted once: per-cent signs in an argument stay text in both copies
    PrintF("error healing: %s", Error::New("50% %s %n"));
    check(log, {"error healing: 50% %s %n\n", "error healing: 50% %s %n"});
  }
  {
    LogCapture log;  // a message ending with a newline gets no second one
    PrintF("Report A\nReport B\n");
    check(log, {"Report A\nReport B\n", "Report A\nReport B\n"});
  }
  {
    LogCapture log;  // an empty message: the header alone
    PrintF("");
    check(log, {"\n", ""});
  }
  {
    LogCapture log;  // a zero byte ends the system log's copy, not the standard-error line
    PrintF("a%sb", std::string_view("\0", 1));
    check(log, {std::string("a\0b\n", 4), "a"});
  }
}

TEST(SysLogF, FormatsAndSendsToTheSystemLogOnly) {
  LogCapture log;
  SysLogF("MDMEnrolled: true\nMDMIdentityError: false\n");
  SysLogF("100%% %v", 7);
  EXPECT_TRUE(log.standardError.empty());
  EXPECT_EQ(log.systemLog,
            (std::vector<std::pair<int, std::string>>{
                {5, "MDMEnrolled: true\nMDMIdentityError: false\n"}, {5, "100% 7"}}));
}

TEST(PrintF, DefaultSinkWritesTheLineWithTheLocalDateAndTimeToStandardError) {
  std::string written;
  time_t before = 0, after = 0;
  {
    // A zone five hours east of UTC without summer time, so the expected text is computable.
    const ScopedTimeZone zone("XYZ-5");
    LogCapture capture;  // keeps the system log away from the machine's
    logSinks().standardError = defaultLogSinks().standardError;
    logSinks().header = defaultLogSinks().header;
    before = time(nullptr);
    {
      OutputCapture standardError(STDERR_FILENO);
      PrintF("line one\nline two");
      written = standardError.Text();
    }
    after = time(nullptr);
  }

  std::vector<std::string> expected;  // the clock may tick during the call
  for (time_t t = before; t <= after; ++t) {
    const time_t shifted = t + time_t{5} * 3600;
    tm utc{};
    gmtime_r(&shifted, &utc);
    char header[32];
    strftime(header, sizeof header, "%Y/%m/%d %H:%M:%S ", &utc);
    expected.push_back(std::string(header) + "line one\nline two\n");
  }
  EXPECT_NE(std::find(expected.begin(), expected.end(), written), expected.end()) << written;
}

// The header shows the local time of the instant it is written at, with the offset in force
// then: the last second before each change of summer time and the first after it, north of the
// equator and south of it, where Santiago's clocks change at midnight and move the date.
TEST(PrintF, TheHeaderShowsTheLocalTimeEitherSideOfASummerTimeChange) {
  struct Case {
    const char* tz;
    time_t now;
    const char* header;
  } cases[] = {
      {testing::kCET, testing::kCETSummerBegins - 1, "2024/03/31 01:59:59 "},
      {testing::kCET, testing::kCETSummerBegins, "2024/03/31 03:00:00 "},
      {testing::kCET, testing::kCETSummerEnds - 1, "2024/10/27 02:59:59 "},
      {testing::kCET, testing::kCETSummerEnds, "2024/10/27 02:00:00 "},
      {testing::kSantiago, testing::kSantiagoSummerEnds - 1, "2024/04/06 23:59:59 "},
      {testing::kSantiago, testing::kSantiagoSummerEnds, "2024/04/06 23:00:00 "},
      {testing::kSantiago, testing::kSantiagoSummerBegins - 1, "2024/09/07 23:59:59 "},
      {testing::kSantiago, testing::kSantiagoSummerBegins, "2024/09/08 01:00:00 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " at " + std::to_string(c.now));
    const ScopedTimeZone zone(c.tz);
    plantedNow = c.now;
    const std::string header = defaultLogSinks().header();
    plantedNow.reset();
    EXPECT_EQ(header, c.header);
  }
}

}  // namespace
}  // namespace kelvarin
