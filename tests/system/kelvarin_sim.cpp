// kelvarin-sim: runs mdm-kelvarin once in a simulated Mac (see sim_mac.hpp) and shows what it
// did: first one line naming the world, then the tool's own output untouched, then its exit
// status, its system-log messages, the tools it called and the files in its folder.
//   kelvarin-sim [--world NAME] [--] ARGS...      ARGS go to mdm-kelvarin
//   kelvarin-sim --worlds                         lists the worlds
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "fs/file_system.hpp"
#include "sim_mac.hpp"
#include "worlds.hpp"

namespace {

using namespace kelvarin::sim;

// Writes to the developer's terminal; where it is gone there is no one left to tell.
void print(int fd, std::string_view text) {
  (void)kelvarin::WriteAll(fd, text, fd == STDOUT_FILENO ? "standard output" : "standard error");
}

// An argument as a shell would need it typed.
std::string shellWord(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_./:=@%+,-") == std::string::npos) {
    return word;
  }
  if (word.find_first_of("\"\\$`!") == std::string::npos) return '"' + word + '"';
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Text shown as it is, indented; anything else by its size. A file's text that does not end
// with a newline says so.
std::string shown(const std::string& bytes, const std::string& indent, bool isFile) {
  bool printable = bytes.size() <= 4096;
  for (unsigned char c : bytes) printable = printable && (c >= 0x20 || c == '\n' || c == '\t');
  if (!printable) return indent + "(" + std::to_string(bytes.size()) + " bytes)\n";
  std::string result;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = bytes.size();
    result += indent + bytes.substr(start, end - start) +
              (last && isFile ? "  (no newline at the end)\n" : "\n");
    start = end + 1;
  }
  return result;
}

std::string modeText(const File& file) {
  std::string text = file.kind == File::Kind::Folder    ? "d"
                     : file.kind == File::Kind::Symlink ? "l"
                                                        : "-";
  const char* letters = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) text += (file.mode & (0400 >> bit)) ? letters[bit] : '-';
  return text;
}

std::string summary(const World& world, const Outcome& outcome) {
  std::string text = "\nsimulated Mac: ";
  text += outcome.signal != 0 ? "ended by signal " + std::to_string(outcome.signal)
                              : "exit status " + std::to_string(outcome.exitCode);
  text +=
      "\nsimulated Mac: system log" + std::string(outcome.sysLog.empty() ? ": nothing\n" : ":\n");
  for (const auto& message : outcome.sysLog) {
    text += "  <" + std::to_string(message.priority) + ">\n" + shown(message.text, "    ", false);
  }
  text += "simulated Mac: tools called" + std::string(outcome.calls.empty() ? ": none\n" : ":\n");
  for (const auto& call : outcome.calls) {
    text += "  " + call.tool;
    for (std::size_t i = 1; i < call.argv.size(); ++i) text += " " + shellWord(call.argv[i]);
    text += "\n";
  }
  text += std::string("simulated Mac: ") + kToolFolder +
          (outcome.files.empty() ? ": does not exist\n" : "\n");
  for (const auto& file : outcome.files) {
    std::string note;
    for (const auto& before : world.files) {
      if (before.path == file.path) {
        note = before.bytes == file.bytes && before.mode == file.mode ? "  (as set up)"
                                                                      : "  (changed)";
      }
    }
    text += "  " + modeText(file) + "  " + file.path + note + "\n";
    if (file.kind == File::Kind::Regular) text += shown(file.bytes, "      ", true);
  }
  return text;
}

int usage(const std::string& problem) {
  std::string text = problem.empty() ? "" : "kelvarin-sim: " + problem + "\n";
  text += "usage: kelvarin-sim [--world NAME] [--] ARGS...\nworlds:\n";
  const auto worlds = NamedWorlds();
  for (std::size_t i = 0; i < worlds.size(); ++i) {
    text +=
        "  " + worlds[i].name + (i == 0 ? " (default)" : "") + ": " + worlds[i].description + "\n";
  }
  print(STDERR_FILENO, text);
  return problem.empty() ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto worlds = NamedWorlds();
  std::string name = worlds.front().name;
  std::size_t next = 0;
  if (next < args.size() && args[next] == "--worlds") return usage("");
  if (next < args.size() && args[next] == "--world") {
    if (next + 1 >= args.size()) return usage("--world needs a name");
    name = args[next + 1];
    next += 2;
  } else if (next < args.size() && args[next].rfind("--world=", 0) == 0) {
    name = args[next].substr(8);
    ++next;
  }
  if (next < args.size() && args[next] == "--") ++next;
  const auto world = FindWorld(name);
  if (!world) return usage("no world named " + shellWord(name));

  if (auto reason = UnavailableReason()) {
    print(STDERR_FILENO, "kelvarin-sim: cannot simulate a Mac: " + *reason + "\n");
    return 125;
  }
  print(STDERR_FILENO, "simulated Mac (world: " + name + ")\n");
  Invocation run;
  run.args.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  const auto [outcome, err] =
      RunInSimulatedMac({KELVARIN_SIM_BINARY, KELVARIN_SIM_FAKE_TOOL}, *world, run);
  if (err) {
    print(STDERR_FILENO, "kelvarin-sim: " + err.Message() + "\n");
    return 125;
  }
  // The tool writes its log lines while it runs and its report at the end.
  print(STDERR_FILENO, outcome.err);
  print(STDOUT_FILENO, outcome.out);
  print(STDERR_FILENO, summary(*world, outcome));
  return outcome.signal != 0 ? 128 + outcome.signal : outcome.exitCode;
}
