#include "cli/heal_mode.hpp"

#include "base/format.hpp"
#include "cli/diagnose_mode.hpp"

namespace kelvarin {

Error Heal(const Context& ctx, const Doctor& doctor) {
  auto [results, err] = doctor.Consult(ctx);
  if (err) return err;
  PrintDoctorResults(results);
  return {};
}

std::string HealReport(const DoctorResults& results) {
  return DiagnosticReport(results.DiagnosticResults) +
         Format(
             "MDMClientRestarted: %v\nSoftwareUpdateDaemonRestarted: %v\nLastMDMKickstart: %s\n"
             "LastSoftwareUpdateDaemonKickstart: %s\n",
             results.MDMClientRestarted, results.SoftwareUpdateDaemonRestarted,
             results.PreviousState.LastMDMKickstart,
             results.PreviousState.LastSoftwareUpdateKickstart);
}

void PrintDoctorResults(DoctorResults results) { PrintReport(HealReport(results)); }

}  // namespace kelvarin
