// mdm-kelvarin: checks the health of the Mac's MDM client and heals it. Builds the objects once
// and hands them to the chosen mode; the process ends with that mode's status.
#include <string>
#include <vector>

#include "base/context.hpp"
#include "cli/entry.hpp"
#include "cli/flags.hpp"
#include "command_runner/system_runner/system_runner.hpp"
#include "diagnostics/fact_diagnostics/fact_diagnostics.hpp"

int main(int argc, char** argv) {
  using namespace kelvarin;
  const std::string program = argc > 0 ? argv[0] : "";
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  const ParsedFlags parsed = ParseFlags(args);
  if (const auto status = AnswerCommandLine(parsed, program)) return *status;

  const Context ctx;
  const SystemRunner runner;
  const FactDiagnostics diagnostics(runner);
  return RunMode(ctx, parsed.Values, diagnostics, program);
}
