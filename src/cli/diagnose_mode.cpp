#include "cli/diagnose_mode.hpp"

#include "cli/report.hpp"
#include "log/log.hpp"

namespace kelvarin {

int Diagnose(const Context& ctx, const Diagnostics& diagnostics) {
  auto [results, err] = diagnostics.Diagnose(ctx);
  if (err) {
    PrintF("error diagnosing: %s", err);
    return 1;
  }
  return PrintDiagnosticResults(results) ? 0 : 1;
}

bool PrintDiagnosticResults(DiagnosticResults results) {
  return PrintReport(DiagnosticReport(results));
}

}  // namespace kelvarin
