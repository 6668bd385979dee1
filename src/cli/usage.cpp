#include "cli/usage.hpp"

#include <unistd.h>

#include "base/format.hpp"
#include "cli/flags.hpp"
#include "fs/file_system.hpp"

namespace kelvarin {

namespace {

constexpr std::string_view kPurpose =
    "The MDM Kelvarin attempts to identify and remediate common issues that may cause the "
    "mdmclient process to get hung and stop responding to MDM commands.\n";

// The fields of the two reports, each a tab-indented entry; a blank line separates them, except
// the one holding a single tab between the diagnose fields and the heal fields.
constexpr std::string_view kOutputDetails =
    "Output Details:\n"
    "\tMDMEnrolled - Tells us if the device is enrolled with an MDM.\n"
    "\n"
    "\tMDMIdentityError - The MDM Client needs to create an MDM Identity. A known reason this "
    "could fail is due to missing or invalid certificates. The known remediation is to review "
    "needed certificates and re-enroll the device with the MDM Server.\n"
    "\n"
    "\tMDMClientStuck - Tells us whether the MDM Client has successfully communicated with the "
    "MDM Server in the last 90 minutes. The heal option will attempt to kickstart the MDM Client "
    "at most once every 24 hours when this is true.\n"
    "\n"
    "\tMDMSoftwareUpdatesStuck - Tells us whether the MDM Client is stuck and the last command "
    "received was related to software updates. The heal option will attempt to kickstart the "
    "Software Update Daemon at most once every 24 hours when this is true.\n"
    "\n"
    "\tMDMClientRestarted - Tells us whether the heal operation kickstarted the MDM Client. This "
    "will happen no more than once every 24 hours.\n"
    "\t\n"
    "\tSoftwareUpdateDaemonRestarted - Tells us whether the Software Update Daemon was "
    "kickedstarted. This will happen no more than once every 24 hours.\n"
    "\n"
    "\tLastMDMKickstart - The last date/time when the MDM Client was kickstarted.\n"
    "\n"
    "\tLastSoftwareUpdateDaemonKickstart - The last date/time when the Software Update Daemon "
    "was kickstarted.\n";

}  // namespace

std::string UsageText(std::string_view program) {
  std::string text(kPurpose);
  text += Format("Usage of %s:\n", program);
  for (const auto& flag : kFlagList) {
    text.append("  -").append(flag.Name).append("\n    \t").append(flag.Usage).append("\n");
  }
  text += kOutputDetails;
  return text;
}

void usage(std::string_view program) {
  // A failure to write to standard error is ignored: there is nowhere else to tell of it.
  (void)WriteAll(STDERR_FILENO, UsageText(program), "standard error");
}

}  // namespace kelvarin
