// Small fakes of the doctor's collaborators. Each answers with what the test set and, when given
// a journal, writes one line per call into it, so a test can see the order of the calls.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "saved_state/saved_state.hpp"
#include "system_diagnostics/system_diagnostics.hpp"
#include "version-manager/version_manager.hpp"

namespace kelvarin::testing {

using Journal = std::vector<std::string>;

inline void note(Journal* journal, std::string line) {
  if (journal != nullptr) journal->push_back(std::move(line));
}

class FakeDiagnostics final : public Diagnostics {
 public:
  DiagnosticResults results;
  Error err;
  Journal* journal = nullptr;
  Result<DiagnosticResults> Diagnose(const Context&) const override {
    note(journal, "diagnose");
    if (err) return err;
    return results;
  }
};

class FakeStateProvider final : public StateProvider {
 public:
  State stored;
  Error loadErr;
  Error saveErr;
  Journal* journal = nullptr;
  mutable std::vector<State> saved;  // every SaveState call, in order
  Result<State> LoadState(const Context&) const override {
    note(journal, "load state");
    if (loadErr) return loadErr;
    return stored;
  }
  Error SaveState(const Context&, const State& state) const override {
    note(journal, "save state");
    saved.push_back(state);
    return saveErr;
  }
};

class FakeVersionManager final : public VersionManager {
 public:
  std::string version = "13.6.1";
  Error versionErr;
  int order = -1;  // Compare's answer
  Error compareErr;
  Journal* journal = nullptr;
  Result<int> Compare(const std::string& a, const std::string& b) const override {
    note(journal, "compare " + a + " " + b);
    if (compareErr) return compareErr;
    return order;
  }
  Result<std::string> Version(const Context&) const override {
    note(journal, "version");
    if (versionErr) return versionErr;
    return version;
  }
};

// Notes a forced heal's request as "forced capture", a stuck heal's as "capture".
class FakeSystemDiagnostics final : public SystemDiagnostics {
 public:
  Error err;
  Journal* journal = nullptr;
  Error Diagnose(const Context&, CaptureRequest request) const override {
    note(journal, request == CaptureRequest::Forced ? "forced capture" : "capture");
    return err;
  }
};

}  // namespace kelvarin::testing
