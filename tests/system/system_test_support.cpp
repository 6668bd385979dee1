#include "system_test_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <regex>
#include <set>

#include "base/context.hpp"
#include "command_runner/system_runner/system_runner.hpp"
#include "fs/file_system.hpp"

namespace kelvarin::sim {

void PrintTo(const Call& call, std::ostream* out) {
  *out << call.tool << " {";
  for (std::size_t i = 0; i < call.argv.size(); ++i) {
    *out << (i ? ", " : "") << ::testing::PrintToString(call.argv[i]);
  }
  *out << "}";
}

void PrintTo(const File& file, std::ostream* out) {
  constexpr const char* kKinds[] = {"file", "folder", "link", "FIFO", "socket"};
  *out << file.path << " (" << kKinds[static_cast<int>(file.kind)] << " 0" << std::oct << file.mode
       << std::dec;
  if (file.owner != 0) *out << " uid " << file.owner;
  *out << ") " << ::testing::PrintToString(file.bytes);
}

void PrintTo(const SysLogMessage& message, std::ostream* out) {
  *out << ::testing::PrintToString(message.raw);
}

Call EnrollmentCheck() { return {kProfiles, {kProfiles, "status", "-type", "enrollment"}}; }

Call ClientQuery() {
  return {kLog, {kLog, "show", "--predicate", "process='mdmclient'", "--last", "90m"}};
}

Call IdentityQuery() {
  return {
      kLog,
      {kLog, "show", "--predicate", "process='mdmclient'", "--last", "24h", "--info", "--debug"}};
}

Call UpdatesQuery() {
  return {kLog,
          {kLog, "show", "--style", "syslog", "--predicate",
           "process='mdmclient' or subsystem='com.apple.ManagedClient'", "--last", "48h"}};
}

std::vector<Call> Diagnosis() {
  return {EnrollmentCheck(), ClientQuery(), IdentityQuery(), UpdatesQuery()};
}

Call VersionCheck() { return {kSwVers, {kSwVers, "-productVersion"}}; }
Call DiskInfoCheck() { return {kDiskutil, {kDiskutil, "info", "/"}}; }
Call Capture() { return {kSysdiagnose, {kSysdiagnose, "-u", "-f", kDiagnosesFolder}}; }
Call MdmKickstart() {
  return {kLaunchctl, {kLaunchctl, "kickstart", "-k", "system/com.apple.mdmclient.daemon"}};
}
std::vector<Call> SoftwareUpdateKickstart() {
  return {{kDscacheutil, {kDscacheutil, "-flushcache"}},
          {kKillall, {kKillall, "-HUP", "mDNSResponder"}},
          {kPkill, {kPkill, "BrainService"}},
          {kLaunchctl, {kLaunchctl, "kickstart", "-k", "system/com.apple.softwareupdated"}}};
}

std::vector<Call> operator+(std::vector<Call> calls, const std::vector<Call>& more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}
std::vector<Call> operator+(std::vector<Call> calls, const Call& more) {
  calls.push_back(more);
  return calls;
}

namespace {
std::string word(bool value) { return value ? "true" : "false"; }
}  // namespace

std::string DiagnoseReport(bool enrolled, bool identityError, bool clientStuck, bool updatesStuck) {
  return "MDMEnrolled: " + word(enrolled) + "\nMDMIdentityError: " + word(identityError) +
         "\nMDMClientStuck: " + word(clientStuck) +
         "\nMDMSoftwareUpdatesStuck: " + word(updatesStuck) + "\n";
}

std::string HealReport(const std::string& diagnoseReport, bool mdmRestarted,
                       bool softwareUpdateRestarted, const std::string& lastMdmKickstart,
                       const std::string& lastSoftwareUpdateKickstart) {
  return diagnoseReport + "MDMClientRestarted: " + word(mdmRestarted) +
         "\nSoftwareUpdateDaemonRestarted: " + word(softwareUpdateRestarted) +
         "\nLastMDMKickstart: " + lastMdmKickstart +
         "\nLastSoftwareUpdateDaemonKickstart: " + lastSoftwareUpdateKickstart + "\n";
}

std::string Captured(bool clientStuck, bool updatesStuck) {
  return std::string("A system diagnosis has been successfully created ") + kNow +
         " (IsMDMClientStuck: " + word(clientStuck) +
         " || IsMDMSoftwareUpdatesStuck: " + word(updatesStuck) + ")";
}

namespace {

Outcome run(const World& world, const Invocation& invocation) {
  auto [outcome, err] =
      RunInSimulatedMac({KELVARIN_SIM_BINARY, KELVARIN_SIM_FAKE_TOOL}, world, invocation);
  if (err) ADD_FAILURE() << err.Message();
  return outcome;
}

}  // namespace

Outcome RunTool(const World& world, const std::vector<std::string>& args,
                const std::string& argv0) {
  return run(world, {args, argv0, {}});
}

Outcome RunTool(const World& world, const std::vector<std::string>& args, StandardOutput output) {
  return run(world, {.args = args, .output = output});
}

Outcome RunProgram(const World& world, const std::string& program,
                   const std::vector<std::string>& args) {
  return run(world, {args, program, program});
}

namespace {

// Calls `format` on the broken-down local time of `t` in the zone `tz`.
template <class Format>
std::string inZone(std::time_t t, const std::string& tz, Format format) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("TZ", tz.c_str(), 1);
  ::tzset();
  std::tm local{};
  ::localtime_r(&t, &local);
  std::string text = format(local);
  if (old) {
    ::setenv("TZ", old->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  return text;
}

std::string strftimeText(const std::tm& local, const char* format) {
  char buffer[128];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, format, &local));
}

// The standard-error header for the second `t` in the zone `tz`.
std::string headerAt(std::time_t t, const std::string& tz) {
  return inZone(t, tz,
                [](const std::tm& local) { return strftimeText(local, "%Y/%m/%d %H:%M:%S "); });
}

std::string escapeRegex(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}/").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// A text with slots for clock readings, matched as one regular expression; each slot is one
// capture group whose text is then checked against the seconds of the run.
class Pattern {
 public:
  enum class Slot { Header, Now, Stamp, Date };

  void Literal(std::string_view text) {
    regex_ += escapeRegex(text);
    shown_ += text;
  }
  void Add(Slot slot) {
    static constexpr const char* kRegex[] = {
        R"((\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ))",
        R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(?:\.\d{0,8}[1-9])? [+-]\d{4} [^ \n]+ m=\+\d+\.\d{9}))",
        R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d{0,8}[1-9])?(?:Z|[+-]\d\d:\d\d)))",
        R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ))"};
    static constexpr const char* kShown[] = {"{header}", kNow, kStamp, kDate};
    regex_ += kRegex[static_cast<int>(slot)];
    shown_ += kShown[static_cast<int>(slot)];
    slots_.push_back(slot);
  }
  // Literal text in which {now}, {stamp} and {date} stand for their slots.
  void Text(std::string_view text) {
    static constexpr struct {
      const char* placeholder;
      Slot slot;
    } kPlaceholders[] = {{kNow, Slot::Now}, {kStamp, Slot::Stamp}, {kDate, Slot::Date}};
    for (;;) {
      std::size_t at = std::string_view::npos;
      const auto* first = &kPlaceholders[0];
      for (const auto& placeholder : kPlaceholders) {
        const std::size_t found = text.find(placeholder.placeholder);
        if (found < at) {
          at = found;
          first = &placeholder;
        }
      }
      if (at == std::string_view::npos) return Literal(text);
      Literal(text.substr(0, at));
      Add(first->slot);
      text.remove_prefix(at + std::strlen(first->placeholder));
    }
  }

  ::testing::AssertionResult Match(const std::string& actual, const Outcome& outcome,
                                   const World& world) const {
    std::smatch match;
    if (!std::regex_match(actual, match, std::regex(regex_))) {
      return ::testing::AssertionFailure()
             << ::testing::PrintToString(actual) << " is not " << ::testing::PrintToString(shown_);
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      const std::string text = match[i + 1];
      bool inRun = false;
      for (std::time_t t = outcome.started; t <= outcome.ended && !inRun; ++t) {
        inRun = expected(slots_[i], t, world.tz) == withoutFraction(slots_[i], text);
      }
      if (!inRun) {
        return ::testing::AssertionFailure()
               << ::testing::PrintToString(text) << " in " << ::testing::PrintToString(actual)
               << " is no time of the run, such as "
               << ::testing::PrintToString(expected(slots_[i], outcome.started, world.tz));
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  static std::string expected(Slot slot, std::time_t t, const std::string& tz) {
    switch (slot) {
      case Slot::Header:
        return headerAt(t, tz);
      case Slot::Now:
        return TimeText(t, tz);
      case Slot::Stamp:
        return Rfc3339(t, tz);
      case Slot::Date:
        return DateText(t);
    }
    return {};
  }
  // The reading without its fraction of a second (and monotonic part), to compare by seconds.
  static std::string withoutFraction(Slot slot, std::string text) {
    if (slot == Slot::Header || slot == Slot::Date) return text;
    if (slot == Slot::Now) text.erase(text.rfind(" m=+"));
    const std::size_t point = text.find('.');
    if (point != std::string::npos) {
      text.erase(point, text.find_first_not_of("0123456789", point + 1) - point);
    }
    return text;
  }

  std::string regex_;
  std::string shown_;
  std::vector<Slot> slots_;
};

}  // namespace

std::string TimeText(std::time_t t, const std::string& tz) {
  return inZone(
      t, tz, [](const std::tm& local) { return strftimeText(local, "%Y-%m-%d %H:%M:%S %z %Z"); });
}

std::string Rfc3339(std::time_t t, const std::string& tz) {
  return inZone(t, tz, [](const std::tm& local) {
    std::string zone = strftimeText(local, "%z");
    zone = zone == "+0000" ? "Z" : zone.insert(3, ":");
    return strftimeText(local, "%Y-%m-%dT%H:%M:%S") + zone;
  });
}

::testing::AssertionResult MatchesRun(const std::string& actual, const std::string& expected,
                                      const Outcome& outcome, const World& world) {
  Pattern pattern;
  pattern.Text(expected);
  return pattern.Match(actual, outcome, world);
}

::testing::AssertionResult LoggedExactly(const Outcome& outcome, const World& world,
                                         const std::vector<std::string>& messages,
                                         const std::string& report) {
  return LoggedExactly(outcome, world, messages, report, {});
}

::testing::AssertionResult LoggedExactly(const Outcome& outcome, const World& world,
                                         const std::vector<std::string>& messages,
                                         const std::string& report,
                                         const std::vector<std::string>& after) {
  std::vector<std::string> lines = messages;
  lines.insert(lines.end(), after.begin(), after.end());
  Pattern standardError;
  for (const auto& message : lines) {
    standardError.Add(Pattern::Slot::Header);
    standardError.Text(message);
    if (message.empty() || message.back() != '\n') standardError.Literal("\n");
  }
  if (auto result = standardError.Match(outcome.err, outcome, world); !result) {
    return ::testing::AssertionFailure() << "standard error: " << result.message();
  }

  std::vector<std::string> expected = messages;
  if (!report.empty()) expected.push_back(report);
  expected.insert(expected.end(), after.begin(), after.end());
  if (outcome.sysLog.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << "the system log holds " << ::testing::PrintToString(outcome.sysLog) << ", expected "
           << ::testing::PrintToString(expected);
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SysLogMessage& message = outcome.sysLog[i];
    if (message.priority != 13) {
      return ::testing::AssertionFailure()
             << "system-log message " << ::testing::PrintToString(message.raw)
             << " should have priority 13 (notice, user facility)";
    }
    if (auto result = MatchesRun(message.text, expected[i], outcome, world); !result) {
      return ::testing::AssertionFailure()
             << "system-log message " << i + 1 << ": " << result.message();
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult FilesAre(const Outcome& outcome, const World& world,
                                    std::vector<File> files) {
  auto byPath = [](const File& a, const File& b) { return a.path < b.path; };
  std::vector<File> actual = outcome.files;
  std::sort(actual.begin(), actual.end(), byPath);
  std::sort(files.begin(), files.end(), byPath);
  auto withoutBytes = [](std::vector<File> list) {
    for (auto& file : list) file.bytes.clear();
    return list;
  };
  if (withoutBytes(actual) != withoutBytes(files)) {
    return ::testing::AssertionFailure()
           << "the tool's folder holds " << ::testing::PrintToString(actual) << ", expected "
           << ::testing::PrintToString(files);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto result = MatchesRun(actual[i].bytes, files[i].bytes, outcome, world); !result) {
      return ::testing::AssertionFailure() << files[i].path << ": " << result.message();
    }
    if (actual[i].path == kStatusFile && actual[i].kind == File::Kind::Regular) {
      if (auto result = ReadByPlistlib(actual[i].bytes); !result) return result;
    }
  }
  return ::testing::AssertionSuccess();
}

bool PlistlibReadsRecords() { return !std::string(KELVARIN_PYTHON3).empty(); }

::testing::AssertionResult ReadByPlistlib(const std::string& record) {
  const std::string python = KELVARIN_PYTHON3;
  if (!PlistlibReadsRecords()) return ::testing::AssertionSuccess();
  char path[] = "/tmp/kelvarin-status-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return ::testing::AssertionFailure() << "mkstemp: " << std::strerror(errno);
  const Error written = WriteAll(fd, record, path);
  ::close(fd);
  Result<CommandResult> checked =
      written ? Result<CommandResult>(written)
              : SystemRunner().Run(Context(), python, {KELVARIN_STATUS_RECORD_CHECK, path});
  ::unlink(path);
  if (checked.err) return ::testing::AssertionFailure() << checked.err.Message();
  if (checked.value.ExitCode != 0) {
    return ::testing::AssertionFailure() << "Python's plistlib finds in the status record:\n"
                                         << checked.value.Stdout << checked.value.Stderr << "in "
                                         << ::testing::PrintToString(record);
  }
  return ::testing::AssertionSuccess();
}

std::string XmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string RecordBytes(const RecordEntries& entries) {
  std::string bytes =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n\t<dict>\n";
  for (const auto& [key, value] : entries) {
    bytes += "\t\t<key>" + key + "</key>\n\t\t" + value + "\n";
  }
  return bytes + "\t</dict>\n</plist>";
}

std::string PlistString(const std::string& text) {
  return "<string>" + XmlEscaped(text) + "</string>";
}
std::string PlistInteger(long long value) {
  return "<integer>" + std::to_string(value) + "</integer>";
}
std::string PlistBoolean(bool value) { return value ? "<true/>" : "<false/>"; }
std::string PlistDate(const std::string& date) { return "<date>" + date + "</date>"; }
std::string PlistDates(const std::vector<std::string>& dates) {
  std::string array = "<array>\n";
  for (const auto& date : dates) array += "\t\t\t" + PlistDate(date) + "\n";
  return array + "\t\t</array>";
}

std::string DateText(std::time_t t) {
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  return strftimeText(utc, "%Y-%m-%dT%H:%M:%SZ");
}

std::string DateIn(const std::string& record, const std::string& key) {
  std::smatch match;
  const std::regex date("<key>" + key + "</key>\n\t\t<date>([^<]*)</date>");
  return std::regex_search(record, match, date) ? match[1].str() : "";
}

Sample RealSample(const std::string& file, const std::string& name) {
  auto [sample, err] = RealOutput(file, name);
  if (err) ADD_FAILURE() << err.Message();
  return sample;
}

::testing::AssertionResult CoversEverySample(const std::string& file,
                                             const std::vector<std::string>& cases,
                                             const std::vector<std::string>& notOutputs) {
  auto [samples, err] = RealOutputs(file);
  if (err) return ::testing::AssertionFailure() << err.Message();
  std::set<std::string> inFile;
  for (const auto& sample : samples) inFile.insert(sample.name);
  std::set<std::string> named(cases.begin(), cases.end());
  named.insert(notOutputs.begin(), notOutputs.end());
  if (inFile != named) {
    return ::testing::AssertionFailure()
           << file << " holds the samples " << ::testing::PrintToString(inFile)
           << ", the cases and the texts that are no outputs name "
           << ::testing::PrintToString(named);
  }
  return ::testing::AssertionSuccess();
}

std::string CaseName(const std::string& text) {
  std::string name;
  for (char c : text) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

}  // namespace kelvarin::sim
