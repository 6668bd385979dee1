#include "cli/heal_mode.hpp"

#include <unistd.h>

#include "base/format.hpp"
#include "base/fs.hpp"
#include "log/log.hpp"

namespace kelvarin {

Error Heal(const Context& ctx, const Doctor& doctor) {
  auto [results, err] = doctor.Consult(ctx);
  if (err) return err;
  PrintDoctorResults(results);
  return {};
}

std::string HealReport(const DoctorResults& results) {
  const kelvarin::DiagnosticResults& facts = results.DiagnosticResults;
  return Format(
      "MDMEnrolled: %v\nMDMIdentityError: %v\nMDMClientStuck: %v\nMDMSoftwareUpdatesStuck: %v\n"
      "MDMClientRestarted: %v\nSoftwareUpdateDaemonRestarted: %v\nLastMDMKickstart: %s\n"
      "LastSoftwareUpdateDaemonKickstart: %s\n",
      facts.IsMDMEnrolled, facts.IsMDMIdentityError, facts.IsMDMClientStuck,
      facts.IsMDMSoftwareUpdatesStuck, results.MDMClientRestarted,
      results.SoftwareUpdateDaemonRestarted, results.PreviousState.LastMDMKickstart,
      results.PreviousState.LastSoftwareUpdateKickstart);
}

void PrintDoctorResults(DoctorResults results) {
  const std::string report = HealReport(results);
  WriteAll(STDOUT_FILENO, report);
  // The report holds no per-cent sign (a time's text has none), so as a format it reaches the
  // system log unchanged.
  SysLogF(report);
}

}  // namespace kelvarin
