#include "worlds.hpp"

#include <ctime>

namespace kelvarin::sim {

namespace text {

std::string Enrollment(bool enrolled) {
  return enrolled ? "Enrolled via DEP: Yes\nMDM enrollment: Yes (User Approved)\n"
                  : "Enrolled via DEP: No\nMDM enrollment: No\n";
}

std::string LogHeader() {
  return "Timestamp                       Thread     Type        Activity             PID    "
         "TTL  \n";
}

std::string LogEntry(const std::string& time, const std::string& message) {
  return time + " 0x2c1f4    Default     0x0                  412    0    mdmclient: " + message +
         "\n";
}

std::string SyslogEntry(const std::string& time, const std::string& message) {
  return time + "  localhost mdmclient[412]: (ManagedClient) " + message + "\n";
}

std::string ServerRequest(const std::string& requestType) {
  return "[com.apple.ManagedClient:MDMDaemon] Processing server request: " + requestType +
         "  for: <Device>";
}

std::string DiskInfo(const std::string& freeGigabytes) {
  return "   Device Identifier:         disk3s1s1\n"
         "   Mount Point:               /\n"
         "   Volume Name:               Macintosh HD\n"
         "\n"
         "   Volume Total Space:        494.4 GB (494384795648 Bytes) (exactly 965595304 "
         "512-Byte-Units)\n"
         "   Volume Free Space:         " +
         freeGigabytes +
         " GB (245107232768 Bytes) (exactly 478725064 512-Byte-Units)\n"
         "   Volume Used Space:         9.9 GB (9878097920 Bytes) (exactly 19293160 "
         "512-Byte-Units)\n";
}

std::string SettingsAllowingCaptures(int max) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<plist version=\"1.0\">\n"
         "<dict>\n"
         "  <key>ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION</key>\n"
         "  <true/>\n"
         "  <key>MAX_NUMBER_OF_REPORTS</key>\n"
         "  <integer>" +
         std::to_string(max) +
         "</integer>\n"
         "</dict>\n"
         "</plist>\n";
}

}  // namespace text

namespace {

using text::LogEntry;
using text::ServerRequest;
using text::SyslogEntry;

// The last hour and a half of a client that talks to its server.
std::string answeredClientLog() {
  return text::LogHeader() +
         LogEntry("2024-03-05 13:02:11.482113+0100", ServerRequest("Profiles")) +
         LogEntry("2024-03-05 13:02:11.913204+0100", text::kServerOK) +
         LogEntry("2024-03-05 14:02:12.104422+0100", text::kServerOK);
}

// The last hour and a half of a client that has not heard from its server.
std::string silentClientLog() {
  return text::LogHeader() +
         LogEntry("2024-03-05 13:31:40.001937+0100",
                  "[com.apple.ManagedClient:HTTPUtil] >>>>> Sending request to MDM Server") +
         LogEntry("2024-03-05 14:01:40.003310+0100",
                  "[com.apple.ManagedClient:HTTPUtil] >>>>> Sending request to MDM Server");
}

std::string dayWithoutIdentityError() {
  return text::LogHeader() +
         LogEntry("2024-03-04 16:20:03.553017+0100", ServerRequest("DeviceInformation")) +
         LogEntry("2024-03-04 16:20:04.118250+0100", text::kServerOK);
}

std::string dayEndingInIdentityError() {
  return dayWithoutIdentityError() +
         LogEntry("2024-03-05 09:12:44.730521+0100", text::kIdentityFailure);
}

std::string twoDaysWithoutOsUpdate() {
  return SyslogEntry("2024-03-04 08:00:15.211078+0100", ServerRequest("ScheduleOSUpdate")) +
         SyslogEntry("2024-03-04 08:00:17.802611+0100", text::kServerOK) +
         SyslogEntry("2024-03-05 10:44:51.090452+0100", ServerRequest("InstalledApplicationList"));
}

std::string twoDaysEndingInOsUpdate() {
  return twoDaysWithoutOsUpdate() +
         SyslogEntry("2024-03-05 11:07:09.123456+0100", ServerRequest("ScheduleOSUpdate"));
}

}  // namespace

void SetClientLog(World& world, const std::string& lastNinetyMinutes) {
  world.Answer(kLog, Prints(lastNinetyMinutes), kClientWindow);
}

void SetIdentityLog(World& world, const std::string& lastDay) {
  world.Answer(kLog, Prints(lastDay), kIdentityWindow);
}

void SetUpdatesLog(World& world, const std::string& lastTwoDays) {
  world.Answer(kLog, Prints(lastTwoDays), kUpdatesWindow);
}

void SetOsVersion(World& world, const std::string& version) {
  world.Answer(kSwVers, Prints(version + "\n"));
}

World HealthyMac() {
  World world;
  world.Answer(kProfiles, Prints(text::Enrollment(true)));
  SetClientLog(world, answeredClientLog());
  SetIdentityLog(world, dayWithoutIdentityError());
  SetUpdatesLog(world, twoDaysWithoutOsUpdate());
  SetOsVersion(world, "13.6.1");
  world.Answer(kDiskutil, Prints(text::DiskInfo("245.1")));
  Answer capture = Prints("Sysdiagnose complete.\n");
  capture.writes.emplace_back(std::string(kDiagnosesFolder) + "/" + text::kCaptureName,
                              "captured system diagnosis\n");
  world.Answer(kSysdiagnose, capture);
  world.tz = "CET-1CEST,M3.5.0,M10.5.0/3";
  return world;
}

std::vector<NamedWorld> NamedWorlds() {
  std::vector<NamedWorld> worlds;
  auto add = [&](std::string name, std::string description, World world) {
    worlds.push_back({std::move(name), std::move(description), std::move(world)});
  };

  World stuck = HealthyMac();
  SetClientLog(stuck, silentClientLog());
  add("stuck", "macOS 13.6.1, no server response in 90 minutes, never healed", stuck);

  add("healthy", "macOS 13.6.1, enrolled, the server answers, nothing stuck", HealthyMac());

  World notEnrolled = HealthyMac();
  notEnrolled.Answer(kProfiles, Prints(text::Enrollment(false)));
  add("not-enrolled", "macOS 13.6.1, not enrolled in MDM", notEnrolled);

  World identity = stuck;
  SetIdentityLog(identity, dayEndingInIdentityError());
  add("identity-error", "stuck, and the client failed to create its MDM identity", identity);

  World updates = stuck;
  SetUpdatesLog(updates, twoDaysEndingInOsUpdate());
  updates.Put(File{kSettingsFile, text::SettingsAllowingCaptures(5)});
  add("updates-stuck", "stuck on a software-update command; the settings allow system diagnoses",
      updates);

  World newOs = updates;
  SetOsVersion(newOs, "14.4.1");
  add("updates-stuck-14.4.1", "as updates-stuck, on macOS 14.4.1 (no kickstarts there)", newOs);

  World recent = stuck;
  const std::time_t hourAgo = std::time(nullptr) - 3600;
  std::tm utc{};
  ::gmtime_r(&hourAgo, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  recent.Put(File(kStateFile, std::string("{\"last_mdm_kickstart\":\"") + stamp +
                                  "\",\"last_software_update_kickstart\":\"" + stamp + "\"}"));
  add("kickstarted-recently", "stuck, but healed an hour ago (both daemons kickstarted then)",
      recent);

  World missing = HealthyMac();
  missing.missingTools = {kProfiles, kLog};
  add("missing-tools", "no /usr/bin/profiles and no /usr/bin/log", missing);
  return worlds;
}

std::optional<World> FindWorld(const std::string& name) {
  for (auto& named : NamedWorlds()) {
    if (named.name == name) return std::move(named.world);
  }
  return std::nullopt;
}

}  // namespace kelvarin::sim
