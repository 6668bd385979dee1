// The munki condition script (share/munki/mdm-kelvarin-condition.sh), run in a simulated Mac with
// the package's files in place, as munki runs it from its conditions folder: it adds the facts of a
// fresh status record to ConditionalItems.plist and keeps what other scripts put there. The file is
// read back with Python's plistlib, as munki would read it.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "packaged_mac.hpp"

namespace kelvarin::sim {
namespace {

constexpr const char* kManagedInstalls = "/Library/Managed Installs";
const std::string kConditions = std::string(kManagedInstalls) + "/ConditionalItems.plist";

// Prints the property list at the path given, a "KEY TYPE VALUE" line for each top-level key in
// name order (Python's types; dates in ISO 8601, data in hex), then whether the file is XML, and
// its mode;
// "unreadable" when plistlib cannot read it, "not a dictionary", "none" when it is not there.
constexpr const char* kReadBack = R"py(
import datetime, os, plistlib, sys
path = sys.argv[1]
if not os.path.exists(path):
    print("none")
    sys.exit()
with open(path, "rb") as f:
    data = f.read()
try:
    items = plistlib.loads(data)
except Exception:
    print("unreadable")
    sys.exit()
if not isinstance(items, dict):
    print("not a dictionary")
    sys.exit()
for key in sorted(items):
    value = items[key]
    if isinstance(value, datetime.datetime):
        print(key, "date", value.isoformat())
    elif isinstance(value, bytes):
        print(key, "bytes", value.hex())
    else:
        print(key, type(value).__name__, value)
print("xml" if data.startswith(b"<?xml") else "binary", "%o" % (os.stat(path).st_mode & 0o777))
)py";

struct MunkiCase {
  std::string name;
  std::function<void(World&, std::time_t now)> change;  // applied to a Mac with the package
  std::string prepare;                                  // shell commands before the script runs
  std::string where;  // the file read back; kConditions when empty
  std::string out;    // "status N", then the file read back
  std::string err;
  std::string after = {};  // shell commands after the file is read back
};

void PrintTo(const MunkiCase& c, std::ostream* out) { *out << c.name; }

class MunkiCondition : public SimulatedMacTest<MunkiCase> {};

TEST_P(MunkiCondition, PublishesTheFactsOfAFreshRecord) {
  const MunkiCase& c = GetParam();
  World world = MacWithThePackage();
  world.Put(Folder(kManagedInstalls));
  world.Put(File("/.fakes/readback.py", kReadBack));
  c.change(world, std::time(nullptr));
  const std::string where = c.where.empty() ? kConditions : c.where;
  const Outcome outcome =
      RunProgram(world, "/bin/sh",
                 {"-c", c.prepare + "\n'" + kMunkiCondition + "'\necho \"status $?\"\n" +
                            "python3 /.fakes/readback.py '" + where + "'\n" + c.after});
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
}

// A fresh record of a stuck client, stuck since `since`.
constexpr std::time_t kSince = 1797563311;  // 2026-12-18T03:08:31Z

std::function<void(World&, std::time_t)> stuck(long age = 600) {
  return [=](World& world, std::time_t now) {
    Record record = HealRecord(now - age, true, false, true, false);
    record.Date("MDMClientStuckSince", kSince).Integer("MDMClientStuckRuns", 5);
    world.Put(StatusFile(record));
  };
}

const std::string kStuckItems =
    "MDMClientStuck bool True\n"
    "MDMClientStuckSince date 2026-12-18T03:08:31\n"
    "MDMEnrolled bool True\n"
    "MDMIdentityError bool False\n"
    "MDMSoftwareUpdatesStuck bool False\n";

// What other condition scripts wrote before: keys of every type, and the five keys with values
// that span lines, which go.
const std::string kOthers =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n"
    "\t<key>MDMClientStuck</key>\n\t<array>\n\t\t<array>\n\t\t\t<true/>\n\t\t</array>\n"
    "\t\t<dict>\n\t\t\t<key>MDMEnrolled</key>\n\t\t\t<false/>\n\t\t</dict>\n\t</array>\n"
    "\t<key>MDMEnrolled</key>\n\t<string>not\nthis</string>\n"
    "\t<key>MDMClientStuckSince</key>\n\t<data>\n\tAAEC\n\t</data>\n"
    "\t<key>blob</key>\n\t<data>\n\tAAEC\n\t</data>\n"
    "\t<key>hardware_ports</key>\n\t<array>\n\t\t<string>Wi-Fi</string>\n"
    "\t\t<string>Ethernet</string>\n\t</array>\n"
    "\t<key>note</key>\n\t<string>a &lt;b&gt;\nc</string>\n"
    "\t<key>site</key>\n\t<dict>\n\t\t<key>MDMIdentityError</key>\n\t\t<true/>\n\t</dict>\n"
    "</dict>\n</plist>\n";

const std::string kOthersItems =
    "blob bytes 000102\n"
    "hardware_ports list ['Wi-Fi', 'Ethernet']\n"
    "note str a <b>\nc\n"
    "site dict {'MDMIdentityError': True}\n";

std::function<void(World&, std::time_t)> withOthers(
    const std::function<void(World&, std::time_t)>& record = [](World&, std::time_t) {}) {
  return [=](World& world, std::time_t now) {
    record(world, now);
    world.Put(File(kConditions, kOthers));
  };
}

// ManagedInstallDir as a preferences file at `prefs` sets it.
File managedInstallDir(const std::string& prefs, const std::string& dir) {
  Record record;
  return File(prefs, record.String("ManagedInstallDir", dir).Xml());
}

const MunkiCase kMunkiCases[] = {
    {"AloneOnAStuckMac", stuck(), "", "", "status 0\n" + kStuckItems + "xml 644\n", ""},
    {"OnAHealthyMac",
     [](World& world, std::time_t now) {
       world.Put(StatusFile(HealRecord(now - 600, true, false, false, false)));
     },
     "", "",
     "status 0\nMDMClientStuck bool False\nMDMEnrolled bool True\nMDMIdentityError bool False\n"
     "MDMSoftwareUpdatesStuck bool False\nxml 644\n",
     ""},
    {"AfterOthers", withOthers(stuck()), "", "",
     "status 0\n" + kStuckItems + kOthersItems + "xml 644\n", ""},
    // Without a fresh record none of the five keys is published, and those there go.
    {"WithAnOldRecord", withOthers(stuck(3L * 3600)), "", "",
     "status 0\n" + kOthersItems + "xml 644\n", ""},
    {"WithoutARecord", withOthers(), "", "", "status 0\n" + kOthersItems + "xml 644\n", ""},
    {"AloneWithoutARecord", [](World&, std::time_t) {}, "", "", "status 0\nnone\n", ""},
    {"WithARecordOfAnotherUser",
     [](World& world, std::time_t now) {
       File file = StatusFile(HealRecord(now - 600, true, false, true, false));
       file.owner = 501;
       world.Put(file);
     },
     "", "", "status 0\nnone\n", ""},
    // Written in binary by another script: read, and written back as XML.
    {"AfterOthersInBinary", stuck(),
     "python3 -c 'import plistlib; open(\"" + kConditions +
         "\", \"wb\").write(plistlib.dumps({\"site\": \"HQ\"}, fmt=plistlib.FMT_BINARY))'",
     "", "status 0\n" + kStuckItems + "site str HQ\nxml 644\n", ""},
    {"AfterAnEmptyDictionary", stuck(),
     "printf '<plist version=\"1.0\">\\n<dict/>\\n</plist>\\n' >'" + kConditions + "'", "",
     "status 0\n" + kStuckItems + "xml 644\n", ""},
    // What cannot be read or holds no dictionary stays as it was.
    {"AfterADamagedFile", stuck(), "printf '<plist><dict><key>a' >'" + kConditions + "'", "",
     "status 1\nunreadable\n",
     "mdm-kelvarin munki condition: cannot read " + kConditions + "; it stays as it was\n"},
    {"AfterAnArray", stuck(),
     "printf '<plist version=\"1.0\">\\n<array>\\n\\t<true/>\\n</array>\\n</plist>\\n' >'" +
         kConditions + "'",
     "", "status 1\nnot a dictionary\n",
     "mdm-kelvarin munki condition: " + kConditions + " holds no dictionary; it stays as it was\n"},
    {"WhenTheFolderCannotBeWritten", stuck(), "rmdir '" + std::string(kManagedInstalls) + "'", "",
     "status 1\nnone\n",
     "mdm-kelvarin munki condition: cannot write in " + std::string(kManagedInstalls) + "\n"},
    // On a full disk (a file system of one page, filled) the file stays as it was, and no
    // temporary file is left.
    {"WhenTheDiskIsFull", stuck(),
     "mount -t tmpfs -o size=$(getconf PAGESIZE) tmpfs '" + std::string(kManagedInstalls) +
         "' && head -c $(getconf PAGESIZE) /dev/zero >'" + kManagedInstalls + "/fill' || exit 99",
     "", "status 1\nnone\nfill\n",
     "mdm-kelvarin munki condition: cannot write " + kConditions + "; it stays as it was\n",
     "ls -A '" + std::string(kManagedInstalls) + "'\n"},
    // munki's ManagedInstallDir: from a configuration profile, else from its preferences.
    {"InTheFolderOfItsPreferences",
     [](World& world, std::time_t now) {
       stuck()(world, now);
       world.Put(Folder("/var/munki"));
       world.Put(managedInstallDir("/Library/Preferences/ManagedInstalls.plist", "/var/munki"));
     },
     "", "/var/munki/ConditionalItems.plist", "status 0\n" + kStuckItems + "xml 644\n", ""},
    // A folder of no name is none: the next place tells.
    {"InTheFolderOfItsPreferencesWhenItsProfileNamesNone",
     [](World& world, std::time_t now) {
       stuck()(world, now);
       world.Put(Folder("/var/munki"));
       world.Put(managedInstallDir("/Library/Managed Preferences/ManagedInstalls.plist", ""));
       world.Put(managedInstallDir("/Library/Preferences/ManagedInstalls.plist", "/var/munki"));
     },
     "", "/var/munki/ConditionalItems.plist", "status 0\n" + kStuckItems + "xml 644\n", ""},
    {"InTheFolderOfItsProfile",
     [](World& world, std::time_t now) {
       stuck()(world, now);
       world.Put(Folder("/var/munki & co"));
       world.Put(managedInstallDir("/Library/Preferences/ManagedInstalls.plist", "/var/munki"));
       world.Put(managedInstallDir("/Library/Managed Preferences/ManagedInstalls.plist",
                                   "/var/munki & co"));
     },
     "", "/var/munki & co/ConditionalItems.plist", "status 0\n" + kStuckItems + "xml 644\n", ""},
};

INSTANTIATE_TEST_SUITE_P(ConditionalItems, MunkiCondition, ::testing::ValuesIn(kMunkiCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvarin::sim
