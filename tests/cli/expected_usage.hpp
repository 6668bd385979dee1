// The usage text written out in full, the one copy that the usage text's unit test and the
// command line's system test compare with.
#pragma once

#include <string>

namespace kelvarin::testing {

// The usage text for the program named `argv0`.
inline std::string ExpectedUsage(const std::string& argv0) {
  return "The MDM Kelvarin attempts to identify and remediate common issues that may cause the "
         "mdmclient process to get hung and stop responding to MDM commands.\n"
         "Usage of " +
         argv0 +
         ":\n"
         "  -diagnose\n"
         "    \tChecks for known mdm problems and prints the results to stdout.\n"
         "  -force-heal\n"
         "    \tForces the heal process even if software is not currently stuck.\n"
         "  -heal\n"
         "    \tChecks for known mdm problems, attempts to remediate them, and prints the results "
         "to stdout.\n"
         "  -help\n"
         "    \tPrints documentation.\n"
         "  -version\n"
         "    \tPrints the current version.\n"
         "Output Details:\n"
         "\tMDMEnrolled - Tells us if the device is enrolled with an MDM.\n"
         "\n"
         "\tMDMIdentityError - The MDM Client needs to create an MDM Identity. A known reason this "
         "could fail is due to missing or invalid certificates. The known remediation is to review "
         "needed certificates and re-enroll the device with the MDM Server.\n"
         "\n"
         "\tMDMClientStuck - Tells us whether the MDM Client has successfully communicated with "
         "the MDM Server in the last 90 minutes. The heal option will attempt to kickstart the "
         "MDM Client at most once every 24 hours when this is true.\n"
         "\n"
         "\tMDMSoftwareUpdatesStuck - Tells us whether the MDM Client is stuck and the last "
         "command received was related to software updates. The heal option will attempt to "
         "kickstart the Software Update Daemon at most once every 24 hours when this is true.\n"
         "\n"
         "\tMDMClientRestarted - Tells us whether the heal operation kickstarted the MDM Client. "
         "This will happen no more than once every 24 hours.\n"
         "\t\n"
         "\tSoftwareUpdateDaemonRestarted - Tells us whether the Software Update Daemon was "
         "kickedstarted. This will happen no more than once every 24 hours.\n"
         "\n"
         "\tLastMDMKickstart - The last date/time when the MDM Client was kickstarted.\n"
         "\n"
         "\tLastSoftwareUpdateDaemonKickstart - The last date/time when the Software Update Daemon "
         "was kickstarted.\n";
}

}  // namespace kelvarin::testing
