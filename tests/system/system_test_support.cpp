#include "system_test_support.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>

namespace kelvarin::sim {

void PrintTo(const Call& call, std::ostream* out) {
  *out << call.tool << " {";
  for (std::size_t i = 0; i < call.argv.size(); ++i) {
    *out << (i ? ", " : "") << ::testing::PrintToString(call.argv[i]);
  }
  *out << "}";
}

void PrintTo(const File& file, std::ostream* out) {
  *out << file.path << " (" << (file.kind == File::Kind::Folder ? "folder" : "file") << " 0"
       << std::oct << file.mode << std::dec << ") " << ::testing::PrintToString(file.bytes);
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

Outcome RunTool(const World& world, const std::vector<std::string>& args,
                const std::string& argv0) {
  auto [outcome, err] =
      RunInSimulatedMac({KELVARIN_SIM_BINARY, KELVARIN_SIM_FAKE_TOOL}, world, {args, argv0});
  if (err) ADD_FAILURE() << err.Message();
  return outcome;
}

namespace {

// The standard-error header for the second `t` in the zone `tz`.
std::string headerAt(std::time_t t, const std::string& tz) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("TZ", tz.c_str(), 1);
  ::tzset();
  std::tm local{};
  ::localtime_r(&t, &local);
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S ", &local);
  if (old) {
    ::setenv("TZ", old->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  return std::string(buffer, n);
}

}  // namespace

::testing::AssertionResult LoggedExactly(const Outcome& outcome, const World& world,
                                         const std::vector<std::string>& messages,
                                         const std::string& report) {
  using ::testing::PrintToString;
  std::set<std::string> headers;
  for (std::time_t t = outcome.started; t <= outcome.ended; ++t) {
    headers.insert(headerAt(t, world.tz));
  }
  std::string_view rest = outcome.err;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string_view header = rest.substr(0, std::min<std::size_t>(rest.size(), 20));
    if (headers.count(std::string(header)) == 0) {
      return ::testing::AssertionFailure()
             << "standard error line " << i + 1
             << " should begin with the date and time of the run ("
             << PrintToString(*headers.begin()) << "), but the rest of standard error is "
             << PrintToString(std::string(rest));
    }
    rest.remove_prefix(header.size());
    const std::string line =
        messages[i] + (!messages[i].empty() && messages[i].back() == '\n' ? "" : "\n");
    if (rest.substr(0, line.size()) != line) {
      return ::testing::AssertionFailure()
             << "standard error line " << i + 1 << " should be " << PrintToString(line)
             << " after its header, but the rest of standard error is "
             << PrintToString(std::string(rest));
    }
    rest.remove_prefix(line.size());
  }
  if (!rest.empty()) {
    return ::testing::AssertionFailure() << "standard error holds more than the " << messages.size()
                                         << " log lines: " << PrintToString(std::string(rest));
  }

  std::vector<std::string> expected = messages;
  if (!report.empty()) expected.push_back(report);
  std::vector<std::string> texts;
  for (const auto& message : outcome.sysLog) {
    texts.push_back(message.text);
    if (message.priority != 13) {
      return ::testing::AssertionFailure() << "system-log message " << PrintToString(message.raw)
                                           << " should have priority 13 (notice, user facility)";
    }
  }
  if (texts != expected) {
    return ::testing::AssertionFailure() << "the system log holds " << PrintToString(texts)
                                         << ", expected " << PrintToString(expected);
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
