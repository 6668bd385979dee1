#include "cli/heal_mode.hpp"

#include "base/format.hpp"
#include "build_config.hpp"
#include "cli/report.hpp"
#include "log/log.hpp"

namespace kelvarin {

int Heal(const Context& ctx, const Doctor& doctor, const StatusStore& status, const Clock& clock) {
  HealRun run;
  run.Version = std::string(build::kVersion);
  run.ForceHeal = doctor.ForceHeal();
  run.Start = clock.Now();
  auto [results, err] = doctor.Consult(ctx, run.Account);
  if (err) {
    PrintF("error healing: %s", err);
    run.Error = err.Message();
    run.ExitStatus = 1;
  } else {
    run.ExitStatus = PrintDoctorResults(results) ? 0 : 1;
  }
  run.End = clock.Now();
  RecordHeal(status, run);
  return run.ExitStatus;
}

void RecordHeal(const StatusStore& status, const HealRun& run) {
  StatusRecord before;
  auto [stored, loadErr] = status.Load();
  if (loadErr && !loadErr.IsNotExist()) {
    PrintF("status record set aside, its history starts anew: %s", loadErr);
  } else if (!loadErr) {
    before = stored.Record;
    if (!stored.WrongTypes.empty()) {
      std::string keys;
      for (const std::string& key : stored.WrongTypes) keys += (keys.empty() ? "" : ", ") + key;
      PrintF("status record: keys of another type set aside: %s", keys);
    }
  }
  if (Error err = status.Save(NextStatusRecord(before, run))) {
    PrintF("error saving status record: %s", err);
  }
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
