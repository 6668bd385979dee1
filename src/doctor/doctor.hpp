// Doctor: the remediation engine behind -heal and -force-heal. One consultation diagnoses the
// MDM client, loads the saved kickstart times, captures a system diagnosis when something is
// stuck, kickstarts the software update daemon and the MDM client daemon when they are due (only
// on OS versions older than 14.4, each at most once in 24 hours unless forced), and saves the
// new kickstart times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "command_runner/command_runner.hpp"
#include "diagnostics/diagnostics.hpp"
#include "saved_state/saved_state.hpp"
#include "system_diagnostics/system_diagnostics.hpp"
#include "version-manager/version_manager.hpp"

namespace kelvarin {

struct DoctorResults {
  // The four facts this consultation used; all false when a forced heal skipped the diagnosis.
  kelvarin::DiagnosticResults DiagnosticResults;
  bool MDMClientRestarted = false;
  bool SoftwareUpdateDaemonRestarted = false;
  State PreviousState;  // as loaded at the start
  State NewState;       // as saved at the end
};

// What a consultation learned and did, as far as it got: filled in as it goes, so that it tells
// the story of a consultation that failed as well as of one that succeeded.
struct HealAccount {
  // The four facts, once the diagnosis has ended; nothing when none ran or it failed.
  std::optional<kelvarin::DiagnosticResults> Diagnosed;
  // The state as the state file holds it after the consultation: as loaded, then as saved;
  // nothing when it was never loaded.
  std::optional<State> StateAfter;
  // When this consultation kickstarted each daemon (the clock just after the last command of its
  // kickstart); the zero Time for a kickstart that it did not make or that failed.
  Time MDMKickstart;
  Time SoftwareUpdateKickstart;
  // "created" when a system diagnosis was captured, otherwise the reason logged for the capture
  // not made; nothing when none was asked for.
  std::optional<std::string> CaptureResult;
  Time CaptureTime;  // when the capture was made; the zero Time when none was
};

class Doctor {
 public:
  // Kickstarts are allowed only on OS versions older than this.
  static constexpr const char* kRemediationMaxVersion = "14.4";
  // Each daemon is kickstarted at most once in this many nanoseconds (24 hours).
  static constexpr std::int64_t kKickstartIntervalNs = 86'400'000'000'000;

  Doctor(bool forceHeal, const Diagnostics& diagnostics, const CommandRunner& commandRunner,
         const StateProvider& stateProvider, const VersionManager& versionManager,
         const SystemDiagnostics& systemDiagnostics, const Clock& clock);

  // Diagnoses, captures and kickstarts as the facts and the state require, telling account what
  // it learned and did as it goes, whether it fails or not.
  Result<DoctorResults> Consult(const Context& ctx, HealAccount& account) const;

  const Diagnostics& GetDiagnostics() const { return diagnostics_; }
  bool ForceHeal() const { return forceHeal_; }

 private:
  // Whether a daemon is kickstarted, the same rule for both: never on an OS version that does not
  // allow it; always when the heal is forced; otherwise when the daemon is stuck and at least 24
  // hours have passed since its last kickstart (a time in the future never counts).
  bool needsKickstart(bool remediationSupported, bool stuck, const Time& lastKickstart) const;
  void captureSystemDiagnosis(const Context& ctx, const kelvarin::DiagnosticResults& facts,
                              HealAccount& account) const;

  Error runCommand(const Context& ctx, const std::string& path,
                   const std::vector<std::string>& args) const;
  Error kickstartSoftwareUpdateDaemon(const Context& ctx) const;
  Error kickstartMdm(const Context& ctx) const;

  bool forceHeal_;
  const Diagnostics& diagnostics_;
  const CommandRunner& commandRunner_;
  const StateProvider& stateProvider_;
  const VersionManager& versionManager_;
  const SystemDiagnostics& systemDiagnostics_;
  const Clock& clock_;
};

}  // namespace kelvarin
