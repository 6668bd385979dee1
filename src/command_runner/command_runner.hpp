// CommandRunner: runs one external program to its end and hands back what it wrote and how it
// ended. Every component that runs programs holds one of these, never the implementation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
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

}  // namespace kelvarin
