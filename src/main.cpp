// mdm-kelvarin: checks the health of the Mac's MDM client and heals it. Builds the objects once
// and hands them to the chosen mode; the process ends with that mode's status.
#include <csignal>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/time.hpp"
#include "cli/entry.hpp"
#include "cli/flags.hpp"
#include "command_runner/system_runner/system_runner.hpp"
#include "diagnostics/fact_diagnostics/fact_diagnostics.hpp"
#include "directory_reader/os_dir_reader.hpp"
#include "doctor/doctor.hpp"
#include "file_remover/os_file_remover.hpp"
#include "plist-manager/manager.hpp"
#include "saved_state/fs_saved_state/fs_state_provider.hpp"
#include "status/fs_status/fs_status_store.hpp"
#include "system_diagnostics/device_system_diagnose_runner.hpp"
#include "version-manager/device_version_manager.hpp"

int main(int argc, char** argv) {
  using namespace kelvarin;
  // A reader that has gone (a closed pipe) makes writing a report or the version fail with EPIPE,
  // which the entry logs before ending with status 1, instead of ending the process by SIGPIPE
  // with nothing logged. The programs the tool runs start with SIGPIPE at its default again:
  // SystemRunner resets every signal for them.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string program = argc > 0 ? argv[0] : "";
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  const ParsedFlags parsed = ParseFlags(args);
  if (const auto status = AnswerCommandLine(parsed, program)) return *status;

  const Context ctx;
  const SystemRunner runner;
  const PlistFileManager plistManager;
  const OsDirReader dirReader;
  const OsFileRemover fileRemover;
  const SystemClock clock;
  const DeviceSystemDiagnoseRunner systemDiagnostics(plistManager, runner, dirReader, fileRemover,
                                                     clock);
  const FactDiagnostics diagnostics(runner);
  const FSStateProvider stateProvider{std::string(SavedStateFolder), std::string(SavedStateFile)};
  const DeviceVersionManager versionManager(runner);
  const Doctor doctor(parsed.Values.ForceHeal, diagnostics, runner, stateProvider, versionManager,
                      systemDiagnostics, clock);
  const FSStatusStore status{std::string(kStatusFolder), std::string(kStatusFileName)};
  return RunMode(ctx, parsed.Values, doctor, status, clock, program);
}
