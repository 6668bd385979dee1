#include "packaged_mac.hpp"

#include <algorithm>
#include <ctime>

#include "fs/file_system.hpp"

namespace kelvarin::sim {

std::string Built(const std::string& name) {
  auto [bytes, err] = ReadFile(std::string(KELVARIN_PACKAGING_DIR) + "/" + name);
  if (err) ADD_FAILURE() << err.Message();
  return bytes;
}

std::string Lines(const std::vector<std::string>& each) {
  std::string text;
  for (const auto& line : each) text += line + "\n";
  return text;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

namespace {

// The package's files but the tool: where each is installed, the file the build made (in its
// packaging folder), its mode.
struct PackageFile {
  std::string installed;
  std::string built;
  mode_t mode;
};

std::vector<PackageFile> packageFiles() {
  std::vector<PackageFile> files = {
      {KELVARIN_INVENTORY_REPORT, "inventory-report", 0755},
      {KELVARIN_CHECK, "check", 0755},
      {kExtensionAttributes + "MDMKelvarinLastHeal.sh",
       "extension-attributes/MDMKelvarinLastHeal.sh", 0755},
      {kExtensionAttributes + "MDMKelvarinHealth.sh", "extension-attributes/MDMKelvarinHealth.sh",
       0755},
      {kExtensionAttributes + "MDMClientStuckSince.sh",
       "extension-attributes/MDMClientStuckSince.sh", 0755},
      {KELVARIN_OSQUERY_PACK, "mdm-kelvarin.conf", 0644},
      {KELVARIN_FLEET_POLICIES, "mdm-kelvarin-policies.yml", 0644},
      {KELVARIN_MUNKI_CONDITION, "mdm-kelvarin-condition.sh", 0755},
      {KELVARIN_INSTALLED_LAUNCH_DAEMON, kLabel + ".plist", 0644},
      {KELVARIN_INSTALLED_PATHS, "paths", 0644},
      {KELVARIN_INSTALLED_MANPATH, "manpath", 0644},
      {KELVARIN_UNINSTALL, "uninstall.sh", 0755},
      {KELVARIN_MANUAL_PAGE, "", 0644},
  };
  for (const auto& fact : kFacts) {
    files.push_back(
        {kExtensionAttributes + fact + ".sh", "extension-attributes/" + fact + ".sh", 0755});
  }
  return files;
}

}  // namespace

std::vector<std::string> PackageFiles() {
  std::vector<std::string> paths;
  for (const auto& file : packageFiles()) paths.push_back(file.installed);
  return paths;
}

World MacWithThePackage(const std::string& root, bool toolAside) {
  World world = HealthyMac();
  WithPlutil(world);
  for (const auto& file : packageFiles()) {
    // The manual page is not made by the build; any text stands for it.
    const std::string bytes = file.built.empty() ? ".Dd\n" : Built(file.built);
    world.Put(File(root + file.installed, bytes, file.mode));
  }
  if (root.empty() && !toolAside) {
    world.toolPath = KELVARIN_INSTALLED_TOOL;
  } else {
    world.toolPath = "/opt/kelvarin-sim/mdm-kelvarin";
    world.Put(File(root + KELVARIN_INSTALLED_TOOL, "the tool\n", 0755));
  }
  return world;
}

std::vector<std::string> Inventories(int times) {
  std::string script;
  for (int i = 0; i < times; ++i) {
    if (i > 0) {
      script += "sed -i \"1s/.*/$(($(date +%s) - " +
                std::to_string(KELVARIN_INVENTORY_LIFETIME + 1) + "))/\" '" + kCache + "'\n";
    }
    for (const auto& fact : kFacts) script += "'" + kExtensionAttributes + fact + ".sh'\n";
  }
  return {"-c", script};
}

long Diagnoses(const Outcome& outcome) {
  return std::count(outcome.calls.begin(), outcome.calls.end(), EnrollmentCheck());
}

std::optional<std::pair<std::time_t, std::string>> KeptReport(const Outcome& outcome) {
  std::optional<std::pair<std::time_t, std::string>> kept;
  for (const File& file : outcome.files) {
    if (file.path == kCacheFolder) {
      EXPECT_EQ(file.kind, File::Kind::Folder);
      EXPECT_EQ(file.mode, 0700u) << std::oct << file.mode;
    } else if (file.path == kCache) {
      EXPECT_EQ(file.kind, File::Kind::Regular);
      EXPECT_EQ(file.mode, 0600u) << std::oct << file.mode;
      const std::size_t newline = file.bytes.find('\n');
      kept.emplace(std::stol(file.bytes.substr(0, newline)), file.bytes.substr(newline + 1));
    }
  }
  return kept;
}

void ExpectKeptFromTheRun(const Outcome& outcome, const std::string& expected) {
  const auto kept = KeptReport(outcome);
  if (!kept) {
    ADD_FAILURE() << "no kept report";
    return;
  }
  EXPECT_GE(kept->first, outcome.started - 1);
  EXPECT_LE(kept->first, outcome.ended);
  EXPECT_EQ(kept->second, expected);
}

namespace {

// launchctl for the one job: /.fakes/job holds the file it was loaded from while launchd has it;
// a bootout returns at once, but launchd lets the job go only after as many `print` calls as
// /.fakes/leaving says; bootstrap fails with status 5 while the job is there, as the real one
// does; the commands named in /.fakes/refuse fail that way even without a job. print-disabled
// lists the lines of /.fakes/disabled. pkgutil knows the receipt named in /.fakes/receipt, and
// fails to forget it when /.fakes/refuse names "forget". Either fails outright, whatever the call
// asks, for the subcommands listed in /.fakes/failing. sleep returns at once.
constexpr const char* kFakeLaunchctl = R"sh(#!/bin/sh
f=/.fakes
echo "launchctl $*" >>$f/calls
if grep -qxF -- "$1" $f/failing; then echo "launchctl $1: failed" >&2; exit 1; fi
case $1 in
print)
	if [ -e $f/job ] && [ -e $f/booted-out ]; then
		leaving=$(cat $f/leaving 2>/dev/null)
		if [ "${leaving:-0}" -gt 0 ]; then echo $((leaving - 1)) >$f/leaving; else rm $f/job $f/booted-out; fi
	fi
	if [ -e $f/job ]; then printf '%s = {\n\tpath = %s\n}\n' "$2" "$(cat $f/job)"; exit 0; fi
	echo "Could not find service \"${2#system/}\" in domain for system" >&2
	exit 113 ;;
print-disabled)
	echo 'disabled services = {'
	while IFS= read -r line; do [ -z "$line" ] || printf '\t%s\n' "$line"; done <$f/disabled
	echo '}'
	echo 'login item associations = {'
	echo '}' ;;
bootout)
	[ -e $f/job ] || { echo "Boot-out failed: 3: No such process" >&2; exit 3; }
	touch $f/booted-out ;;
bootstrap)
	if [ -e $f/job ] || grep -qw "$1" $f/refuse 2>/dev/null; then
		echo "Bootstrap failed: 5: Input/output error" >&2
		exit 5
	fi
	echo "$3" >$f/job ;;
esac
)sh";

constexpr const char* kFakePkgutil = R"sh(#!/bin/sh
f=/.fakes
echo "pkgutil $*" >>$f/calls
if grep -qxF -- "$1" $f/failing; then echo "pkgutil $1: failed" >&2; exit 1; fi
[ "$(cat $f/receipt 2>/dev/null)" = "$2" ] || { echo "No receipt for '$2' found at '/'." >&2; exit 1; }
case $1 in
--pkg-info) echo "package-id: $2" ;;
--forget)
	grep -qw forget $f/refuse 2>/dev/null && exit 1
	rm $f/receipt; echo "Forgot package '$2' on '/'." ;;
esac
)sh";

constexpr const char* kFakeSleep = "#!/bin/sh\necho \"sleep $*\" >>/.fakes/calls\n";

// ioreg as Apple's source (IOKitTools, ioreg.tproj/ioreg.c) prints a registry entry: with -r
// the entry of the class given at the root ("+-o NAME  <class CLASS, ...>"), with -d1 none of its
// children, and, the class matching -c, its properties between braces indented below it, each
// `"KEY" = VALUE`: a string in double quotes, data in angle brackets (as quoted text where it
// holds text), an array in parentheses; then an indented empty line. The properties are those a
// public issue quotes of `ioreg -c IOPlatformExpertDevice -d 2` on an Intel Mac
// (GuillaumeGomez/sysinfo#1545), the serial numbers made up.
constexpr const char* kFakeIoreg = R"sh(#!/bin/sh
if [ "$*" != "-rd1 -w 0 -c IOPlatformExpertDevice" ]; then
	echo "usage: ioreg [-abfilrtx] [-c class] [-d depth] [-k key] [-n name] [-p plane] [-w width]" >&2
	exit 1
fi
cat <<IOREG
+-o iMacPro1,1  <class IOPlatformExpertDevice, id 0x100000114, registered, matched, active, busy 0 (0 ms), retain 31>
    {
      "IOPlatformSystemSleepPolicy" = <534c505402000a0020000000200000000000000000000000>
      "compatible" = <"iMacPro1,1">
      "version" = <"1.0">
      "board-id" = <"Mac-7BA5B2D9E42DDD94">
      "IOInterruptSpecifiers" = (<0900000005000000>)
      "platform-feature" = <2000000058e72b7d>
      "serial-number" = <4b3134000000000000000000004330325838303030314b3134000000000000000000000000000000000000>
      "IOInterruptControllers" = ("io-apic-0")
      "IOPolledInterface" = "SMCPolledInterface is not serializable"
      "target-type" = <"Mac">
      "clock-frequency" = <00286bee>
      "manufacturer" = <"Apple Inc.">
      "IOPlatformUUID" = "$(cat /.fakes/uuid)"
      "IOPlatformSerialNumber" = "C02X80001K14"
      "product-name" = <"iMacPro1,1">
      "IOBusyInterest" = "IOCommand is not serializable"
      "model" = <"iMacPro1,1">
      "name" = <"/">
      "IOConsoleSecurityInterest" = "IOCommand is not serializable"
    }
    
IOREG
)sh";

}  // namespace

Launchd Loaded(std::string job, int leaving) {
  Launchd launchd;
  launchd.job = std::move(job);
  launchd.leaving = leaving;
  return launchd;
}

Launchd Refusing(std::string commands) {
  Launchd launchd;
  launchd.refuse = std::move(commands);
  return launchd;
}

Launchd Listing(std::vector<std::string> disabled) {
  Launchd launchd;
  launchd.disabled = std::move(disabled);
  return launchd;
}

Launchd Failing(std::vector<std::string> subcommands, std::string job) {
  Launchd launchd;
  launchd.job = std::move(job);
  launchd.failing = std::move(subcommands);
  return launchd;
}

File FailingTool(const std::string& path) {
  return File(path, "#!/bin/sh\necho \"${0##*/}: failed\" >&2\nexit 1\n", 0755);
}

namespace {

constexpr const char* kFakePlutil = R"py(#!/usr/bin/python3
import plistlib
import sys

args = sys.argv[1:]
if len(args) != 5 or args[:4] != ["-convert", "xml1", "-o", "-"]:
    print("plutil: unknown option", file=sys.stderr)
    sys.exit(1)
path = args[4]
try:
    with open(path, "rb") as f:
        text = plistlib.dumps(plistlib.load(f), fmt=plistlib.FMT_XML)
except Exception as e:
    print(path + ": " + str(e), file=sys.stderr)
    sys.exit(1)
sys.stdout.buffer.write(text)
)py";

}  // namespace

void WithPlutil(World& world) { world.Put(File("/usr/bin/plutil", kFakePlutil, 0755)); }

Record& Record::Element(const std::string& key, const std::string& elements) {
  entries_[key] = elements;
  return *this;
}

Record& Record::Bool(const std::string& key, bool value) {
  return Element(key, PlistBoolean(value));
}

Record& Record::Integer(const std::string& key, long long value) {
  return Element(key, PlistInteger(value));
}

Record& Record::Date(const std::string& key, std::time_t value) {
  return Element(key, PlistDate(DateText(value)));
}

Record& Record::String(const std::string& key, const std::string& value) {
  return Element(key, PlistString(value));
}

Record& Record::Dates(const std::string& key, const std::vector<std::time_t>& values) {
  if (values.empty()) return Element(key, "<array/>");
  std::vector<std::string> dates;
  for (const std::time_t value : values) dates.push_back(DateText(value));
  return Element(key, PlistDates(dates));
}

Record& Record::Facts(bool enrolled, bool identityError, bool clientStuck, bool updatesStuck) {
  return Bool("MDMEnrolled", enrolled)
      .Bool("MDMIdentityError", identityError)
      .Bool("MDMClientStuck", clientStuck)
      .Bool("MDMSoftwareUpdatesStuck", updatesStuck);
}

std::string Record::Xml() const { return RecordBytes(entries_); }

Record HealRecord(std::time_t end, bool enrolled, bool identityError, bool clientStuck,
                  bool updatesStuck) {
  Record record;
  record.String("Version", "25")
      .String("Mode", "heal")
      .Date("LastRunStart", end - 40)
      .Date("LastRunEnd", end)
      .Integer("LastExitStatus", 0)
      .Date("LastSuccessfulRun", end)
      .Facts(enrolled, identityError, clientStuck, updatesStuck)
      .Bool("MDMClientRestarted", false)
      .Bool("SoftwareUpdateDaemonRestarted", false);
  return record;
}

File StatusFile(const Record& record) { return File(kStatusFile, record.Xml(), 0644); }

File HostTool(const std::string& name) {
  auto [bytes, err] = ReadFile("/usr/bin/" + name);
  if (err) ADD_FAILURE() << err.Message();
  return File("/.fakes/gnu/" + name, bytes, 0755);
}

void WithLaunchd(World& world, const Launchd& launchd) {
  world.missingTools.push_back(kLaunchctl);
  world.Put(File(kLaunchctl, kFakeLaunchctl, 0755));
  world.Put(File("/usr/sbin/pkgutil", kFakePkgutil, 0755));
  world.Put(File("/usr/bin/sleep", kFakeSleep, 0755));
  world.Put(File("/.fakes/calls", ""));
  if (!launchd.job.empty()) world.Put(File("/.fakes/job", launchd.job + "\n"));
  world.Put(File("/.fakes/leaving", std::to_string(launchd.leaving) + "\n"));
  world.Put(File("/.fakes/refuse", launchd.refuse + "\n"));
  world.Put(File("/.fakes/disabled", Lines(launchd.disabled)));
  world.Put(File("/.fakes/failing", Lines(launchd.failing)));
  if (launchd.receipt) world.Put(File("/.fakes/receipt", "com.brimol.mdm-kelvarin.tool\n"));
}

void WithHardwareUuid(World& world, const std::string& uuid) {
  world.Put(File("/usr/sbin/ioreg", kFakeIoreg, 0755));
  world.Put(File("/.fakes/uuid", uuid + "\n"));
}

std::vector<std::string> Waiting(int seconds) {
  std::vector<std::string> calls;
  for (int i = 0; i < seconds; ++i) {
    calls.push_back(kPrint);
    calls.push_back("sleep 1");
  }
  return calls;
}

}  // namespace kelvarin::sim
