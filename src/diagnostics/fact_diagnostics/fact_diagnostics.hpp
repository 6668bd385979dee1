// FactDiagnostics: derives the four facts from the enrollment status and the MDM client's
// entries in the unified log.
#pragma once

#include <string_view>
#include <vector>

#include "command_runner/command_runner.hpp"
#include "diagnostics/diagnostics.hpp"

namespace kelvarin {

class FactDiagnostics final : public Diagnostics {
 public:
  explicit FactDiagnostics(const CommandRunner& commandRunner) : commandRunner_(commandRunner) {}
  Result<DiagnosticResults> Diagnose(const Context& ctx) const override;

 private:
  Result<bool> isMDMEnrolled(const Context& ctx) const;
  Result<bool> isMDMClientStuck(const Context& ctx) const;
  Result<bool> isMDMIdentityError(const Context& ctx) const;
  Result<bool> isMDMUpdatesStuck(const Context& ctx) const;

  const CommandRunner& commandRunner_;
};

// The decisions on the standard output of each log query, apart from running it.
// isMDMClientStuck: no successful server response anywhere in the output.
bool clientStuckIn(std::string_view output);
// isMDMIdentityError: the newest marker line that is an identity failure or a successful
// response is an identity failure.
bool identityErrorIn(std::string_view output);
// isMDMUpdatesStuck: the same with a request for an OS update in place of the identity failure.
bool updatesStuckIn(std::string_view output);

// The lines of a log query's output that hold one of the three markers, in output order, as
// views into that output (which must outlive them).
std::vector<std::string_view> getFilteredLogs(std::string_view output);
// Reverses the list in place.
void reverse(std::vector<std::string_view>& lines);

}  // namespace kelvarin
