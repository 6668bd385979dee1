// A simulated Mac with the package's files where it installs them, as the build made them, and
// the fakes of launchd and pkgutil that the postinstall and the uninstall script meet: what the
// tests of the package's scripts share.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system_test_support.hpp"

namespace kelvarin::sim {

// Where the package puts things, as configured.
inline const std::string kLabel = KELVARIN_LABEL;
inline const std::string kPrefix = KELVARIN_PREFIX;
inline const std::string kExtensionAttributes = kPrefix + "/extension-attributes/";
inline const std::string kDaemon = KELVARIN_SYSTEM_LAUNCH_DAEMON;
inline const std::string kPaths = KELVARIN_SYSTEM_PATHS;
inline const std::string kManpath = KELVARIN_SYSTEM_MANPATH;
inline const std::string kCache = KELVARIN_INVENTORY_CACHE;
inline const std::string kCacheFolder = kCache.substr(0, kCache.rfind('/'));
inline const std::string kCheck = KELVARIN_CHECK;
inline const std::string kMunkiCondition = KELVARIN_MUNKI_CONDITION;
// The facts that have an extension attribute of their own, in the order an inventory runs them.
inline const std::vector<std::string> kFacts = {"MDMIdentityError", "MDMClientStuck",
                                                "MDMSoftwareUpdatesStuck"};

// The file `name` that the build made in its packaging folder; one that cannot be read fails the
// test and gives "".
std::string Built(const std::string& name);

// Each text followed by a line break.
std::string Lines(const std::vector<std::string>& each);
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b);

// A healthy Mac with the package's files under `root` (a volume; "" for the running system), and
// plutil (see WithPlutil). The tool itself stands at the package's path on the running system;
// elsewhere, and when `toolAside`, an ordinary file takes its place and the tool stands aside.
World MacWithThePackage(const std::string& root = "", bool toolAside = false);

// Every file the package installs but the tool, as installed paths, in no particular order.
std::vector<std::string> PackageFiles();

// macOS's plutil, as far as the package's scripts may use it (plutil(1)): `plutil -convert xml1
// -o - FILE` writes FILE, XML or binary, to standard output as an XML property list laid out as
// Core Foundation writes one, and ends with status 0; with status 1 and a line on standard error
// when FILE cannot be read or decoded (where the Mac's plutil puts that line no manual page says;
// the scripts read only the status). Any other use fails, as a flag the Mac's plutil lacks would.
// Python's plistlib stands in for Core Foundation's reader and writer, whose XML is the same: each
// element on a line of its own, indented with tabs, a dictionary's keys in order, dates in UTC to
// the second (<date>2026-12-18T03:08:31Z</date>), an empty array or dictionary as <array/> or
// <dict/>.
void WithPlutil(World& world);

// ---- The status record ----

// A status record as the tool writes it (RecordBytes): an XML property list of one dictionary, an
// element a line, indented with tabs, keys sorted; a key set again takes the later value.
class Record {
 public:
  Record& Bool(const std::string& key, bool value);
  Record& Integer(const std::string& key, long long value);
  Record& Date(const std::string& key, std::time_t value);
  Record& String(const std::string& key, const std::string& value);
  Record& Dates(const std::string& key, const std::vector<std::time_t>& values);
  // A key with the elements given, as RecordEntries holds them (for values of other types).
  Record& Element(const std::string& key, const std::string& elements);
  // The four facts of a diagnosis.
  Record& Facts(bool enrolled, bool identityError, bool clientStuck, bool updatesStuck);
  std::string Xml() const;

 private:
  RecordEntries entries_;
};

// The record of a heal that diagnosed the facts given and ended at `end`, with status 0.
Record HealRecord(std::time_t end, bool enrolled, bool identityError, bool clientStuck,
                  bool updatesStuck);

// The record in its place, root's and mode 0644 as the tool writes it.
File StatusFile(const Record& record);

// A program at `path` that fails whatever it is asked: a line on standard error, nothing on
// standard output, status 1, as the system's tools end when their work fails.
File FailingTool(const std::string& path);

// The host's own /usr/bin/NAME, kept aside at /.fakes/gnu/NAME for a fake in its place that hands
// calls on to it; one that cannot be read fails the test.
File HostTool(const std::string& name);

// ---- The extension attributes and the diagnosis they share ----

// A shell program (arguments of /bin/sh) that runs the three extension attributes of kFacts in a
// row, `times` times, making the kept report older than its lifetime between the rounds.
std::vector<std::string> Inventories(int times);

// How many diagnoses the run made.
long Diagnoses(const Outcome& outcome);

// The kept report after the run: the time it says it was made, and the report; nothing when
// there is none. Expects the file and its folder to be root's alone.
std::optional<std::pair<std::time_t, std::string>> KeptReport(const Outcome& outcome);

// The report was kept whole when the run diagnosed.
void ExpectKeptFromTheRun(const Outcome& outcome, const std::string& expected);

// ---- launchd, as the postinstall and the uninstall script meet it ----

struct Launchd {
  std::string job;      // the file the loaded job came from; empty: none
  int leaving = 0;      // `print` calls that still show the job after a bootout
  std::string refuse;   // commands that fail as if the job were there
  bool receipt = true;  // the package's receipt is there
  // Subcommands of launchctl or pkgutil ("print", "--pkg-info") that fail outright: status 1 and
  // a line on standard error, nothing on standard output, nothing changed.
  std::vector<std::string> failing;
  // The jobs `launchctl print-disabled system` lists, a `"LABEL" => WORD` line each.
  std::vector<std::string> disabled = {"\"com.apple.ftp-proxy\" => disabled",
                                       "\"com.openssh.sshd\" => enabled"};
};

// launchd with the job loaded from `job`, which stays for `leaving` checks after a bootout.
Launchd Loaded(std::string job, int leaving = 0);
// launchd without the job, where `commands` fail as if it were there.
Launchd Refusing(std::string commands);
// launchd without the job, listing these jobs as `print-disabled` does.
Launchd Listing(std::vector<std::string> disabled);
// launchd with the job loaded from `job` (none when empty), where these subcommands fail.
Launchd Failing(std::vector<std::string> subcommands, std::string job = {});

// Puts fakes of launchctl, pkgutil and sleep in `world` that keep their state in /.fakes between
// calls and write each call to /.fakes/calls.
void WithLaunchd(World& world, const Launchd& launchd);

// Shell commands that print what a script left of launchd's state: "job FILE", then the calls.
inline constexpr const char* kShowLaunchd =
    "echo \"job $(cat /.fakes/job 2>/dev/null)\"\ncat /.fakes/calls\n";

inline const std::string kPrintDisabled = "launchctl print-disabled system";
inline const std::string kPrint = "launchctl print system/" + kLabel;
inline const std::string kBootout = "launchctl bootout system/" + kLabel;
inline const std::string kBootstrap = "launchctl bootstrap system " + kDaemon;

// The calls of waiting for a job that is still there after `seconds` checks a second apart.
std::vector<std::string> Waiting(int seconds);

// ---- The Mac's hardware UUID, as the postinstall reads it ----

// An ioreg at /usr/sbin/ioreg that answers `ioreg -rd1 -w 0 -c IOPlatformExpertDevice` as Apple's
// does, with the platform expert device's properties and IOPlatformUUID the line of
// /.fakes/uuid, at first `uuid`; any other call fails as a usage error.
void WithHardwareUuid(World& world, const std::string& uuid);

}  // namespace kelvarin::sim
