// The diagnose mode: ask for the four facts and print them as the diagnose report.
#pragma once

#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "diagnostics/diagnostics.hpp"

namespace kelvarin {

// Runs the diagnosis and prints its report; on an error returns it and prints nothing.
Error Diagnose(const Context& ctx, const Diagnostics& diagnostics);

// The four report lines, each ending with a newline.
std::string DiagnosticReport(const DiagnosticResults& results);

// Writes the report to standard output in one write, then sends it to the system log as one
// message.
void PrintDiagnosticResults(DiagnosticResults results);

// Writes a report (this one or the heal report) to standard output in one write, then sends the
// same bytes to the system log as one message.
void PrintReport(const std::string& report);

}  // namespace kelvarin
