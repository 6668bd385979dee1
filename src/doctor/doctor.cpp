#include "doctor/doctor.hpp"

#include "base/format.hpp"
#include "log/log.hpp"

namespace kelvarin {

Doctor::Doctor(bool forceHeal, const Diagnostics& diagnostics, const CommandRunner& commandRunner,
               const StateProvider& stateProvider, const VersionManager& versionManager,
               const SystemDiagnostics& systemDiagnostics, const Clock& clock)
    : forceHeal_(forceHeal),
      diagnostics_(diagnostics),
      commandRunner_(commandRunner),
      stateProvider_(stateProvider),
      versionManager_(versionManager),
      systemDiagnostics_(systemDiagnostics),
      clock_(clock) {}

Result<DoctorResults> Doctor::Consult(const Context& ctx, HealAccount& account) const {
  account = {};
  DoctorResults results;
  kelvarin::DiagnosticResults& facts = results.DiagnosticResults;

  if (!forceHeal_) {
    auto [diagnosed, err] = diagnostics_.Diagnose(ctx);
    if (err) return Errorf("error running diagnostics: %s", err);
    facts = diagnosed;
    account.Diagnosed = diagnosed;
  }

  auto [previous, loadErr] = stateProvider_.LoadState(ctx);
  if (loadErr) return Errorf("error loading state: %s", loadErr);
  results.PreviousState = previous;
  account.StateAfter = previous;
  State working = previous;

  auto [version, versionErr] = versionManager_.Version(ctx);
  if (versionErr) return Errorf("error retrieving device current OS version: %s", versionErr);

  auto [order, compareErr] = versionManager_.Compare(version, kRemediationMaxVersion);
  if (compareErr) {
    return Errorf(
        "error checking if device current OS version supports running auto "
        "remediation: %s",
        compareErr);
  }

  if (facts.IsMDMSoftwareUpdatesStuck || facts.IsMDMClientStuck || forceHeal_) {
    captureSystemDiagnosis(ctx, facts, account);
  }

  const bool remediationSupported = order < 0;

  if (needsKickstart(remediationSupported, facts.IsMDMSoftwareUpdatesStuck,
                     previous.LastSoftwareUpdateKickstart)) {
    if (Error err = kickstartSoftwareUpdateDaemon(ctx)) {
      return Errorf("error kickstarting software update daemon: %s", err);
    }
    results.SoftwareUpdateDaemonRestarted = true;
    working.LastSoftwareUpdateKickstart = clock_.Now();
    account.SoftwareUpdateKickstart = working.LastSoftwareUpdateKickstart;
  }

  if (needsKickstart(remediationSupported, facts.IsMDMClientStuck, previous.LastMDMKickstart)) {
    if (Error err = kickstartMdm(ctx)) {
      // The software update daemon may have been kickstarted a moment ago; remember that, so the
      // next run keeps to one kickstart a day. The kickstart error is the one reported either way.
      if (results.SoftwareUpdateDaemonRestarted && !stateProvider_.SaveState(ctx, working)) {
        account.StateAfter = working;
      }
      return Errorf("error kickstarting mdm: %s", err);
    }
    results.MDMClientRestarted = true;
    working.LastMDMKickstart = clock_.Now();
    account.MDMKickstart = working.LastMDMKickstart;
  }

  if (Error err = stateProvider_.SaveState(ctx, working)) {
    return Errorf("error saving state: %s", err);
  }
  results.NewState = working;
  account.StateAfter = working;
  return results;
}

void Doctor::captureSystemDiagnosis(const Context& ctx, const kelvarin::DiagnosticResults& facts,
                                    HealAccount& account) const {
  const CaptureRequest request = forceHeal_ ? CaptureRequest::Forced : CaptureRequest::WhenStuck;
  if (Error err = systemDiagnostics_.Diagnose(ctx, request)) {
    PrintF("A system diagnosis has not been created: %s", err);
    account.CaptureResult = err.Message();
    return;
  }
  account.CaptureResult = "created";
  account.CaptureTime = clock_.Now();
  PrintF(
      "A system diagnosis has been successfully created %s (IsMDMClientStuck: %t || "
      "IsMDMSoftwareUpdatesStuck: %t)",
      account.CaptureTime, facts.IsMDMClientStuck, facts.IsMDMSoftwareUpdatesStuck);
}

bool Doctor::needsKickstart(bool remediationSupported, bool stuck,
                            const Time& lastKickstart) const {
  if (!remediationSupported) return false;
  if (forceHeal_) return true;
  return stuck && clock_.Now().Sub(lastKickstart) >= kKickstartIntervalNs;
}

Error Doctor::runCommand(const Context& ctx, const std::string& path,
                         const std::vector<std::string>& args) const {
  return RunChecked(commandRunner_, ctx, path, args,
                    {"error running command: %s", "error code from command[%v]: %s"})
      .err;
}

Error Doctor::kickstartSoftwareUpdateDaemon(const Context& ctx) const {
  if (Error err = runCommand(ctx, "/usr/bin/dscacheutil", {"-flushcache"})) {
    return Errorf("error flushing dns cache: %s", err);
  }
  if (Error err = runCommand(ctx, "/usr/bin/killall", {"-HUP", "mDNSResponder"})) {
    return Errorf("error restarting mDNSResponder: %s", err);
  }
  // Ends any BrainService process; none running (a non-zero exit) is fine.
  [[maybe_unused]] Error ignored = runCommand(ctx, "/usr/bin/pkill", {"BrainService"});
  if (Error err = runCommand(ctx, "/bin/launchctl",
                             {"kickstart", "-k", "system/com.apple.softwareupdated"})) {
    return Errorf("error kickstarting software update daemon: %s", err);
  }
  return {};
}

Error Doctor::kickstartMdm(const Context& ctx) const {
  return runCommand(ctx, "/bin/launchctl",
                    {"kickstart", "-k", "system/com.apple.mdmclient.daemon"});
}

}  // namespace kelvarin
