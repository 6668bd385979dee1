// The entry's path through one run: the command line's own answers (help, version, errors),
// then the mode that the flags select, each ending with the process's exit status.
#pragma once

#include <optional>
#include <string_view>

#include "base/context.hpp"
#include "base/time.hpp"
#include "build_config.hpp"
#include "cli/flags.hpp"
#include "doctor/doctor.hpp"
#include "status/status_store.hpp"

namespace kelvarin {

// Printed by -version.
inline constexpr std::string_view Version = build::kVersion;

// Answers what needs no object: a command-line error (message and usage text, status 2), -h and
// -help (usage text, status 0), -version (the version on standard output, status 0; when standard
// output does not take it whole, "error writing version: %s" is logged and the status is 1).
// nullopt means a mode, or none, is to be chosen.
std::optional<int> AnswerCommandLine(const ParsedFlags& parsed, std::string_view program);

// Runs the mode the flags choose and returns its exit status: diagnose wins over heal and
// force-heal and asks only the doctor's diagnostics; the heal modes consult the doctor, whose
// ForceHeal the entry set from -force-heal, and end by writing the status record (Heal); with no
// mode flag the usage text is printed and the status is 1. Only the heal modes touch the status
// record, to read it or to write it.
int RunMode(const Context& ctx, const Flags& flags, const Doctor& doctor, const StatusStore& status,
            const Clock& clock, std::string_view program);

}  // namespace kelvarin
