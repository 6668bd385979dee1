// SystemRunner: the CommandRunner that starts real processes (no shell), with /dev/null as
// standard input and both output streams captured whole.
#pragma once

#include "command_runner/command_runner.hpp"

namespace kelvarin {

class SystemRunner final : public CommandRunner {
 public:
  Result<CommandResult> Run(const Context& ctx, const std::string& name,
                            const std::vector<std::string>& args) const override;
};

}  // namespace kelvarin
