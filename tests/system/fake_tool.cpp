// A fake macOS system tool for the simulated Mac. The same program stands at every fixed path;
// it learns which tool it is from the path it was started from, records its argument vector and
// answers as the world's rules say (see sim_mac.hpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/handles.hpp"
#include "fs/file_system.hpp"
#include "wire.hpp"

namespace {

constexpr const char* kCalls = "/.kelvarin-sim/calls";
constexpr const char* kRules = "/.kelvarin-sim/rules";
constexpr const char* kNames = "/.kelvarin-sim/names";

[[noreturn]] void fail(const std::string& message) {
  // The exit status tells of the failure where standard error is gone.
  (void)kelvarin::WriteAll(STDERR_FILENO, "fake tool: " + message + "\n", "standard error");
  std::_Exit(125);
}

void write(int fd, std::string_view bytes, std::string_view target) {
  if (const kelvarin::Error err = kelvarin::WriteAll(fd, bytes, target)) fail(err.Message());
}

// The fixed path this fake stands at: its own path, or the fixed path that leads to it.
std::string self() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0) fail("cannot read /proc/self/exe");
  std::string real(buffer, static_cast<std::size_t>(n));
  const std::string names = kelvarin::ReadFile(kNames).value;
  kelvarin::sim::WireReader reader(names);
  while (!reader.AtEnd()) {
    const auto path = reader.Next(), fixed = reader.Next();
    if (!path || !fixed) fail("malformed names");
    if (*path == real) return *fixed;
  }
  return real;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = self();
  std::vector<std::string> args(argv, argv + argc);

  kelvarin::sim::WireWriter call;
  call.Add(tool).Add(static_cast<long long>(args.size()));
  for (const auto& arg : args) call.Add(arg);
  {
    const kelvarin::Fd calls(::open(kCalls, O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!calls.open()) fail("cannot open the call log");
    write(calls.get(), call.Bytes(), kCalls);
  }

  const std::string bytes = kelvarin::ReadFile(kRules).value;
  kelvarin::sim::WireReader reader(bytes);
  struct Write {
    std::string path, bytes;
    long long mode;
  };
  struct Rule {
    std::string tool, whenArg, out, err;
    long long exitCode, signal;
    std::vector<Write> writes;
  };
  std::vector<Rule> rules;
  while (!reader.AtEnd()) {
    const auto tool = reader.Next(), whenArg = reader.Next(), out = reader.Next(),
               err = reader.Next();
    const auto exitCode = reader.NextNumber(), signal = reader.NextNumber(),
               writes = reader.NextNumber();
    if (!tool || !whenArg || !out || !err || !exitCode || !signal || !writes) {
      fail("malformed rules");
    }
    Rule rule{*tool, *whenArg, *out, *err, *exitCode, *signal, {}};
    for (long long i = 0; i < *writes; ++i) {
      const auto path = reader.Next(), content = reader.Next();
      const auto mode = reader.NextNumber();
      if (!path || !content || !mode) fail("malformed rules");
      rule.writes.push_back({*path, *content, *mode});
    }
    rules.push_back(std::move(rule));
  }

  // A rule for one of the call's arguments comes before the tool's rule for any call.
  const Rule* answer = nullptr;
  for (const auto& rule : rules) {
    if (rule.tool != tool) continue;
    if (rule.whenArg.empty()) {
      if (answer == nullptr) answer = &rule;
      continue;
    }
    if (std::find(args.begin() + 1, args.end(), rule.whenArg) != args.end()) {
      answer = &rule;
      break;
    }
  }
  if (answer == nullptr) return 0;

  for (const auto& file : answer->writes) {
    const kelvarin::Fd fd(::open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                 static_cast<mode_t>(file.mode)));
    if (!fd.open()) fail("cannot write " + file.path);
    write(fd.get(), file.bytes, file.path);
    ::fchmod(fd.get(), static_cast<mode_t>(file.mode));
  }
  write(STDOUT_FILENO, answer->out, "standard output");
  write(STDERR_FILENO, answer->err, "standard error");
  if (answer->signal != 0) {
    std::signal(static_cast<int>(answer->signal), SIG_DFL);
    std::raise(static_cast<int>(answer->signal));
    ::kill(::getpid(), SIGKILL);
  }
  return static_cast<int>(answer->exitCode);
}
