// kelvarin-bench: what a diagnosis costs the Mac, measured on the whole process.
//
// The unchanged binary runs `-diagnose` in a simulated Mac whose profiles tool reports an
// enrolled Mac and whose log tool writes the same synthetic log text for each of the three
// queries. The baseline runs the same fake tools in the same simulated Mac with the same
// arguments and only pipes each output into `cat >/dev/null`: moving the bytes out of the pipes
// is all the tool cannot avoid. A second reference, the holding floor, pipes each output into a
// program that only holds it in memory, the way the tool reads it (a 1 MiB pipe, huge pages): what
// any program that keeps the output must pay on this machine. The three alternate, round by
// round, after a warm-up round. Then the tool's `-version` is timed against /bin/true, run
// straight on this machine.
//
//   kelvarin-bench [--mib N] [--pairs N] [--stuck]
//     --mib N    MiB of log text per query (default 256)
//     --pairs N  measured pairs (default 5)
//     --stuck    the log of a stuck client, where every check reads the whole output
//
// Exit status: 0 when the measurements ran (whether or not the targets were met), 2 when they
// could not (not root, no namespaces, a run that failed).
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fs/file_system.hpp"
#include "sim_mac.hpp"
#include "synthetic_log.hpp"
#include "worlds.hpp"

extern char** environ;

namespace {

using namespace kelvarin;
using namespace kelvarin::sim;

// The targets: the tool's wall time over the baseline's, its peak memory over one output (plus
// a fixed allowance for the program itself), its start-up over /bin/true's.
constexpr double kWallTarget = 1.15;
constexpr double kMemoryTarget = 1.10;
constexpr double kMemoryAllowanceMiB = 8;
constexpr double kStartTarget = 1.2;

constexpr const char* kLogText = "/var/db/kelvarin-bench/unified.log";
// This program, inside the simulated Mac, where the holding floor runs it.
constexpr const char* kHolder = "/usr/local/bin/kelvarin-bench";
constexpr const char* kHoldFlag = "--hold-standard-input";
constexpr std::size_t kMiB = std::size_t{1} << 20;

// The queries the tool runs, with their arguments.
constexpr const char* kBaseline =
    "/usr/bin/profiles status -type enrollment | cat >/dev/null\n"
    "/usr/bin/log show --predicate \"process='mdmclient'\" --last 90m | cat >/dev/null\n"
    "/usr/bin/log show --predicate \"process='mdmclient'\" --last 24h --info --debug"
    " | cat >/dev/null\n"
    "/usr/bin/log show --style syslog --predicate"
    " \"process='mdmclient' or subsystem='com.apple.ManagedClient'\" --last 48h | cat >/dev/null\n";

// The holding floor's program: takes in its standard input and holds it until its end.
int holdStandardInput() {
#if defined(F_SETPIPE_SZ)
  fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
  constexpr std::size_t kRoom = std::size_t{8} << 30;  // address space only
  void* room = mmap(nullptr, kRoom, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return 1;
#if defined(MADV_HUGEPAGE)
  madvise(room, kRoom, MADV_HUGEPAGE);
#endif
  char* bytes = static_cast<char*>(room);
  std::size_t held = 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, bytes + held, std::min(kRoom - held, kMiB));
    if (n > 0) {
      held += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return n == 0 && held < kRoom ? 0 : 1;
    }
  }
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct Options {
  std::size_t mib = 256;
  int pairs = 5;
  bool stuck = false;
};

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr,
               "kelvarin-bench: %s\nusage: kelvarin-bench [--mib N] [--pairs N] [--stuck]\n",
               problem);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto number = [&](long low, long high) {
      if (i + 1 >= argc) usage(("no value for " + arg).c_str());
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < low || value > high) usage(("bad value for " + arg).c_str());
      return value;
    };
    if (arg == "--mib") {
      options.mib = static_cast<std::size_t>(number(1, 4096));
    } else if (arg == "--pairs") {
      options.pairs = static_cast<int>(number(1, 99));
    } else if (arg == "--stuck") {
      options.stuck = true;
    } else {
      usage(("unknown argument " + arg).c_str());
    }
  }
  return options;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

Usage runOnce(const Host& host, const World& world, const Invocation& invocation,
              const char* what) {
  auto [outcome, err] = RunInSimulatedMac(host, world, invocation);
  if (err) {
    std::fprintf(stderr, "kelvarin-bench: %s: %s\n", what, err.Message().c_str());
    std::exit(2);
  }
  const bool diagnosed = outcome.out.rfind("MDMEnrolled: true\n", 0) == 0;
  if (outcome.exitCode != 0 || (invocation.argv0 != "sh" && !diagnosed)) {
    std::fprintf(stderr, "kelvarin-bench: %s ended with status %d:\n%s%s", what, outcome.exitCode,
                 outcome.out.c_str(), outcome.err.c_str());
    std::exit(2);
  }
  return outcome.usage;
}

// The mean wall time of `runs` starts of the program, straight on this machine.
double startSeconds(const std::vector<std::string>& argv, int runs) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    pid_t pid = -1;
    int status = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "kelvarin-bench: %s did not run\n", args[0]);
      std::exit(2);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == kHoldFlag) return holdStandardInput();
  const Options options = parse(argc, argv);
  if (auto reason = UnavailableReason()) {
    std::fprintf(stderr, "kelvarin-bench: the simulated Mac is unavailable: %s\n", reason->c_str());
    return 2;
  }

  const std::size_t outputBytes = options.mib * kMiB;
  World world = HealthyMac();
  world.missingTools.push_back(kLog);
  world.Put(File(kLog, std::string("#!/bin/sh\nexec cat ") + kLogText + "\n", 0755));
  world.Put(File(kLogText, bench::SyntheticLog(outputBytes, {!options.stuck})));
  world.Put(File(kHolder, ReadFile("/proc/self/exe").value, 0755));
  const Host tool{KELVARIN_SIM_BINARY, KELVARIN_SIM_FAKE_TOOL};
  const Host shell{"/bin/sh", KELVARIN_SIM_FAKE_TOOL};
  const Invocation diagnose{{"-diagnose"}};
  const Invocation baseline{{"-c", kBaseline}, "sh"};
  const Invocation holding{
      {"-c", replaceAll(kBaseline, "cat >/dev/null", std::string(kHolder) + " " + kHoldFlag)},
      "sh"};

  std::printf(
      "mdm-kelvarin -diagnose in a simulated Mac, %zu MiB of %s log text for each of the three "
      "queries,\nagainst a baseline that pipes the same fake tools' output into cat >/dev/null "
      "and a holding floor\nthat only holds each output in memory; %d rounds after a warm-up.\n\n",
      options.mib, options.stuck ? "a stuck client's" : "an answered client's", options.pairs);
  runOnce(shell, world, baseline, "the baseline");
  runOnce(shell, world, holding, "the holding floor");
  runOnce(tool, world, diagnose, "mdm-kelvarin -diagnose");

  std::vector<double> wallRatios, floorRatios, memoryRatios;
  for (int pair = 1; pair <= options.pairs; ++pair) {
    const Usage base = runOnce(shell, world, baseline, "the baseline");
    const Usage held = runOnce(shell, world, holding, "the holding floor");
    const Usage run = runOnce(tool, world, diagnose, "mdm-kelvarin -diagnose");
    const double peakMiB = static_cast<double>(run.maxRssKiB) / 1024;
    wallRatios.push_back(run.wallSeconds / base.wallSeconds);
    floorRatios.push_back(run.wallSeconds / held.wallSeconds);
    memoryRatios.push_back(peakMiB / static_cast<double>(options.mib));
    std::printf(
        "round %d: baseline %.3f s, holding %.3f s, tool %.3f s (user %.3f s, system %.3f s): "
        "%.2f x baseline, %.2f x holding; tool peak RSS %.1f MiB = %.3f x one output\n",
        pair, base.wallSeconds, held.wallSeconds, run.wallSeconds, run.userSeconds,
        run.systemSeconds, wallRatios.back(), floorRatios.back(), peakMiB, memoryRatios.back());
    std::fflush(stdout);
  }

  std::vector<double> startRatios;
  const std::vector<std::string> truth = {"/bin/true"}, version = {tool.binary, "-version"};
  constexpr int kStarts = 200;
  startSeconds(truth, kStarts / 10);
  startSeconds(version, kStarts / 10);
  std::printf("\n");
  for (int pair = 1; pair <= options.pairs; ++pair) {
    const double t = startSeconds(truth, kStarts), v = startSeconds(version, kStarts);
    startRatios.push_back(v / t);
    std::printf("round %d: /bin/true %.2f ms, mdm-kelvarin -version %.2f ms: %.2f x\n", pair,
                t * 1e3, v * 1e3, startRatios.back());
  }

  const double wall = median(wallRatios), memory = median(memoryRatios),
               start = median(startRatios);
  const double memoryLimit = kMemoryTarget + kMemoryAllowanceMiB / static_cast<double>(options.mib);
  std::printf("\nmedians over %d rounds:\n", options.pairs);
  std::printf("  diagnose wall / baseline wall:  %.2f  (target <= %.2f)  %s\n", wall, kWallTarget,
              verdict(wall <= kWallTarget));
  std::printf(
      "  diagnose wall / holding wall:   %.2f  (what holding the output costs is "
      "the difference)\n",
      median(floorRatios));
  std::printf("  peak RSS / one output:          %.3f (target <= %.2f + %.0f MiB = %.3f)  %s\n",
              memory, kMemoryTarget, kMemoryAllowanceMiB, memoryLimit,
              verdict(memory <= memoryLimit));
  std::printf("  -version wall / /bin/true wall: %.2f  (target <= %.2f)  %s\n", start, kStartTarget,
              verdict(start <= kStartTarget));
  return 0;
}
