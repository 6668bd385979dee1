#include "cli/report.hpp"

#include <unistd.h>

#include "base/format.hpp"
#include "fs/file_system.hpp"
#include "log/log.hpp"

namespace kelvarin {

std::string DiagnosticReport(const DiagnosticResults& results) {
  // The third line shows the client fact and the fourth the updates fact, unlike the field order.
  return Format(
      "MDMEnrolled: %v\nMDMIdentityError: %v\nMDMClientStuck: %v\nMDMSoftwareUpdatesStuck: %v\n",
      results.IsMDMEnrolled, results.IsMDMIdentityError, results.IsMDMClientStuck,
      results.IsMDMSoftwareUpdatesStuck);
}

bool PrintReport(const std::string& report) {
  const Error err = WriteAll(STDOUT_FILENO, report, "standard output");
  if (err) PrintF("error writing report: %s", err);
  SysLogF("%s", report);
  return !err;
}

}  // namespace kelvarin
