// What both modes print: the diagnose report's four lines, with which the heal report begins, and
// the one way a report leaves the tool, to standard output and to the system log.
#pragma once

#include <string>

#include "diagnostics/diagnostics.hpp"

namespace kelvarin {

// The four report lines, each ending with a newline.
std::string DiagnosticReport(const DiagnosticResults& results);

// Writes a report (the diagnose or the heal report) to standard output in one write, then sends
// the same bytes to the system log as one message. When standard output does not take the report
// whole (a full disk, a reader that has gone), first logs "error writing report: %s" with the
// write's error ("write standard output: no space left on device") and returns false; the system
// log gets the report all the same, as the work it tells of is done.
[[nodiscard]] bool PrintReport(const std::string& report);

}  // namespace kelvarin
