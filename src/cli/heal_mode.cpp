#include "cli/heal_mode.hpp"

#include "base/format.hpp"
#include "cli/report.hpp"
#include "log/log.hpp"

namespace kelvarin {

int Heal(const Context& ctx, const Doctor& doctor) {
  auto [results, err] = doctor.Consult(ctx);
  if (err) {
    PrintF("error healing: %s", err);
    return 1;
  }
  return PrintDoctorResults(results) ? 0 : 1;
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

bool PrintDoctorResults(DoctorResults results) { return PrintReport(HealReport(results)); }

}  // namespace kelvarin
