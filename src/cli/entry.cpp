#include "cli/entry.hpp"

#include <unistd.h>

#include <string>

#include "cli/diagnose_mode.hpp"
#include "cli/heal_mode.hpp"
#include "cli/usage.hpp"
#include "fs/file_system.hpp"
#include "log/log.hpp"

namespace kelvarin {

std::optional<int> AnswerCommandLine(const ParsedFlags& parsed, std::string_view program) {
  switch (parsed.Outcome) {
    case ParsedFlags::Kind::Failed:
      // A message that standard error does not take cannot be told anywhere else: ignored.
      (void)WriteAll(STDERR_FILENO, parsed.Message + "\n", "standard error");
      usage(program);
      return 2;
    case ParsedFlags::Kind::HelpRequested:
      usage(program);
      return 0;
    case ParsedFlags::Kind::Parsed:
      break;
  }
  if (parsed.Values.Help) {
    usage(program);
    return 0;
  }
  if (parsed.Values.Version) {
    if (Error err = WriteAll(STDOUT_FILENO, std::string(Version) + "\n", "standard output")) {
      PrintF("error writing version: %s", err);
      return 1;
    }
    return 0;
  }
  return std::nullopt;
}

int RunMode(const Context& ctx, const Flags& flags, const Doctor& doctor, const StatusStore& status,
            const Clock& clock, std::string_view program) {
  if (flags.Diagnose) return Diagnose(ctx, doctor.GetDiagnostics());
  if (flags.Heal || flags.ForceHeal) return Heal(ctx, doctor, status, clock);
  usage(program);
  return 1;
}

}  // namespace kelvarin
