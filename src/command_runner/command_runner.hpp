// CommandRunner: runs one external program to its end and hands back what it wrote and how it
// ended. Every component that runs programs holds one of these, never the implementation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/format.hpp"
#include "base/result.hpp"

namespace kelvarin {

struct CommandResult {
  std::string Stdout;         // everything the program wrote to standard output, unaltered
  std::string Stderr;         // the same for standard error
  std::int64_t ExitCode = 0;  // 0, the exit status, or -1 when ended by a signal
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // A non-zero exit is no error: callers test err first, then ExitCode. With err set the
  // result is the zero CommandResult.
  virtual Result<CommandResult> Run(const Context& ctx, const std::string& name,
                                    const std::vector<std::string>& args) const = 0;
};

// The two messages of a caller that needs its program to succeed, checked as the code compiles
// like any format text: RunFailed takes Run's error ("...: %s"), ExitFailed the exit code and
// the program's standard error ("...[%v]: %s").
struct RunMessages {
  FormatString<Error> RunFailed;
  FormatString<std::int64_t, std::string> ExitFailed;
};

// Runs the program and hands back its standard output when it exited with status 0. Run's error
// becomes Errorf(RunFailed, err), a non-zero exit Errorf(ExitFailed, ExitCode, Stderr).
Result<std::string> RunChecked(const CommandRunner& runner, const Context& ctx,
                               const std::string& name, const std::vector<std::string>& args,
                               const RunMessages& messages);

}  // namespace kelvarin
