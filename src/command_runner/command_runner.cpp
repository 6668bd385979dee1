#include "command_runner/command_runner.hpp"

#include <utility>

#include "base/format.hpp"

namespace kelvarin {

Result<std::string> RunChecked(const CommandRunner& runner, const Context& ctx,
                               const std::string& name, const std::vector<std::string>& args,
                               const RunMessages& messages) {
  auto [result, err] = runner.Run(ctx, name, args);
  if (err) return Errorf(messages.RunFailed, err);
  if (result.ExitCode != 0) {
    return Errorf(messages.ExitFailed, result.ExitCode, result.Stderr);
  }
  return std::move(result.Stdout);
}

}  // namespace kelvarin
