// The diagnose mode: ask for the four facts and print them as the diagnose report.
#pragma once

#include "base/context.hpp"
#include "diagnostics/diagnostics.hpp"

namespace kelvarin {

// Runs the diagnosis, prints its report and returns the mode's exit status: 0 once the report is
// written whole; 1 when the diagnosis fails (logged as "error diagnosing: %s", and nothing is
// printed) or when standard output does not take the report whole (PrintReport logs that).
int Diagnose(const Context& ctx, const Diagnostics& diagnostics);

// Prints the diagnose report (PrintReport); false when standard output did not take it whole.
[[nodiscard]] bool PrintDiagnosticResults(DiagnosticResults results);

}  // namespace kelvarin
