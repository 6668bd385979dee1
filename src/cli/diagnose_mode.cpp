#include "cli/diagnose_mode.hpp"

#include <unistd.h>

#include "base/format.hpp"
#include "base/fs.hpp"
#include "log/log.hpp"

namespace kelvarin {

Error Diagnose(const Context& ctx, const Diagnostics& diagnostics) {
  auto [results, err] = diagnostics.Diagnose(ctx);
  if (err) return err;
  PrintDiagnosticResults(results);
  return {};
}

std::string DiagnosticReport(const DiagnosticResults& results) {
  // The third line shows the client fact and the fourth the updates fact, unlike the field order.
  return Format(
      "MDMEnrolled: %v\nMDMIdentityError: %v\nMDMClientStuck: %v\nMDMSoftwareUpdatesStuck: %v\n",
      results.IsMDMEnrolled, results.IsMDMIdentityError, results.IsMDMClientStuck,
      results.IsMDMSoftwareUpdatesStuck);
}

void PrintDiagnosticResults(DiagnosticResults results) { PrintReport(DiagnosticReport(results)); }

void PrintReport(const std::string& report) {
  // A failure to write to standard output is ignored; the system log still gets the report.
  (void)WriteAll(STDOUT_FILENO, report, "standard output");
  SysLogF("%s", report);
}

}  // namespace kelvarin
