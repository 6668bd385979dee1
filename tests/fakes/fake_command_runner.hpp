// FakeCommandRunner: records every call and answers from a table. Answers are queued per program
// name and handed out in order; the last answer for a name repeats. A program without an answer
// fails with "fake: no answer for NAME".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "command_runner/command_runner.hpp"

namespace kelvarin::testing {

struct FakeCall {
  std::string name;
  std::vector<std::string> args;
  bool operator==(const FakeCall&) const = default;
};

class FakeCommandRunner final : public CommandRunner {
 public:
  // Queues an answer for the program `name`.
  FakeCommandRunner& On(const std::string& name, CommandResult result, Error err = {});
  // Shorthands: exit code, standard output, standard error.
  FakeCommandRunner& On(const std::string& name, std::int64_t exitCode, std::string out,
                        std::string errText = "");

  Result<CommandResult> Run(const Context& ctx, const std::string& name,
                            const std::vector<std::string>& args) const override;

  mutable std::vector<FakeCall> calls;
  // When set, each call is also noted here as "run NAME ARG ARG...".
  std::vector<std::string>* journal = nullptr;

 private:
  struct Answer {
    CommandResult result;
    Error err;
  };
  mutable std::map<std::string, std::vector<Answer>> answers_;
};

}  // namespace kelvarin::testing
