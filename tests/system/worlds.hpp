// Macs to simulate: what their system tools print and which files they hold. The system tests
// build their cases from these pieces; `./dev run --world NAME` runs the tool in the named ones.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim_mac.hpp"

namespace kelvarin::sim {

// The tool's folder and files, as paths inside the Mac.
inline constexpr const char* kDataFolder = "/Library/Application Support/mdm-kelvarin";
inline constexpr const char* kStateFile = "/Library/Application Support/mdm-kelvarin/state.json";
inline constexpr const char* kStatusFile = "/Library/Application Support/mdm-kelvarin/status.plist";
inline constexpr const char* kSettingsFile =
    "/Library/Application Support/mdm-kelvarin/com.brimol.mdm-kelvarin-configuration.plist";
inline constexpr const char* kDiagnosesFolder =
    "/Library/Application Support/mdm-kelvarin/sysdiagnose";
// Where macOS keeps the settings that the Mac's configuration profiles set for the tool.
inline constexpr const char* kManagedSettingsFile =
    "/Library/Managed Preferences/com.brimol.mdm-kelvarin.plist";

// The arguments of the three log queries; each query's fake answers by its window.
inline constexpr const char* kClientWindow = "90m";
inline constexpr const char* kIdentityWindow = "24h";
inline constexpr const char* kUpdatesWindow = "48h";

// What the tools print.
namespace text {
// "profiles status -type enrollment"
std::string Enrollment(bool enrolled);
// One entry of the log tool's default style, and one of its syslog style.
std::string LogEntry(const std::string& time, const std::string& message);
std::string SyslogEntry(const std::string& time, const std::string& message);
// The default style's column header line.
std::string LogHeader();
// "diskutil info /" of a volume with that many gigabytes free, e.g. "245.1".
std::string DiskInfo(const std::string& freeGigabytes);
// A settings file that allows captures and keeps at most `max`.
std::string SettingsAllowingCaptures(int max);

// Messages of the MDM client, as they stand in its log entries.
inline constexpr const char* kServerOK =
    "[com.apple.ManagedClient:HTTPUtil] <<<<< MDM Server response: received response, status 200";
inline constexpr const char* kIdentityFailure =
    "[com.apple.ManagedClient:MDMDaemon] Unable to create MDM identity: "
    "SecIdentityCreate failed (-25300)";
std::string ServerRequest(const std::string& requestType);

// The file name of the capture that the fake sysdiagnose writes.
inline constexpr const char* kCaptureName =
    "sysdiagnose_2024.03.05_14-07-09+0100_macOS_MacBookPro_22G313.tar.gz";
}  // namespace text

// A Mac whose MDM client is healthy: enrolled, answered by its server within the last 90
// minutes, no identity error, no software-update command pending; macOS 13.6.1, 245.1 GB free,
// no files of the tool yet; every other tool succeeds silently.
World HealthyMac();
// Set the log queries' output.
void SetClientLog(World& world, const std::string& lastNinetyMinutes);
void SetIdentityLog(World& world, const std::string& lastDay);
void SetUpdatesLog(World& world, const std::string& lastTwoDays);
void SetOsVersion(World& world, const std::string& version);

struct NamedWorld {
  std::string name;
  std::string description;
  World world;
};
// The worlds of `./dev run`; the first is the default.
std::vector<NamedWorld> NamedWorlds();
std::optional<World> FindWorld(const std::string& name);

}  // namespace kelvarin::sim
