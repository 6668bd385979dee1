#include "command_runner/command_runner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_command_runner.hpp"

namespace kelvarin {
namespace {

using testing::FakeCall;
using testing::FakeCommandRunner;

TEST(RunChecked, HandsBackTheOutputOfASuccessOrOneOfTheTwoMessages) {
  constexpr RunMessages kMessages{"error running tool: %s", "error code from tool[%v]: %s"};
  struct Case {
    const char* what;
    CommandResult answer;
    Error runErr;
    std::string output;
    std::string message;
  } cases[] = {
      {"status 0", {"out\n", "warning\n", 0}, {}, "out\n", ""},
      {"non-zero status",
       {"out\n", "no such volume\n", 3},
       {},
       "",
       "error code from tool[3]: no such volume\n"},
      {"ended by a signal", {"", "", -1}, {}, "", "error code from tool[-1]: "},
      {"did not run",
       {},
       Error::New("error running command: context canceled"),
       "",
       "error running tool: error running command: context canceled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCommandRunner runner;
    runner.On("/usr/bin/tool", c.answer, c.runErr);
    const Context ctx;
    auto [output, err] = RunChecked(runner, ctx, "/usr/bin/tool", {"-a", "b c"}, kMessages);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(runner.calls, (std::vector<FakeCall>{{"/usr/bin/tool", {"-a", "b c"}}}));
  }
}

}  // namespace
}  // namespace kelvarin
