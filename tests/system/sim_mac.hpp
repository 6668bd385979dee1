// A simulated Mac: runs the unchanged mdm-kelvarin binary inside a throw-away root that the host
// never sees, with fake system tools at the fixed paths and a socket standing in for the system
// log, and hands back everything the run did at its edges.
//
// How it is built (Linux, root only): a child process enters a private mount namespace and a new
// PID namespace, mounts a tmpfs over a fresh temporary folder and an overlay of the host's root
// on it (the tmpfs holds the upper layer), a fresh tmpfs on its /dev with null, zero, full,
// urandom and the log socket, and proc; then runs the tool chrooted there with a fixed environment.
// Every mount lives in the namespace and every file in its tmpfs, so both vanish with the run; the
// PID namespace ends every process the run started. The host keeps only the empty temporary folder,
// which the harness removes.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace kelvarin::sim {

// The tool's own folder on a Mac.
inline constexpr const char* kToolFolder = "/Library/Application Support/mdm-kelvarin/";

// The programs the tool runs; each gets a fake unless the world says it is missing.
inline constexpr const char* kProfiles = "/usr/bin/profiles";
inline constexpr const char* kLog = "/usr/bin/log";
inline constexpr const char* kDiskutil = "/usr/sbin/diskutil";
inline constexpr const char* kSysdiagnose = "/usr/bin/sysdiagnose";
inline constexpr const char* kDscacheutil = "/usr/bin/dscacheutil";
inline constexpr const char* kKillall = "/usr/bin/killall";
inline constexpr const char* kPkill = "/usr/bin/pkill";
inline constexpr const char* kLaunchctl = "/bin/launchctl";
inline constexpr const char* kSwVers = "/usr/bin/sw_vers";
std::vector<std::string> FakeToolPaths();

// The search path of every run; the run starts in "/" with the umask 022 and TZ from its world.
inline constexpr const char* kPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// A file or folder inside the simulated Mac, given by its absolute path there.
struct File {
  enum class Kind { Regular, Folder, Symlink, Fifo, Socket };
  File() = default;
  File(std::string path, std::string bytes, mode_t mode = 0644)
      : path(std::move(path)), bytes(std::move(bytes)), mode(mode) {}

  std::string path;
  std::string bytes;   // a regular file's content, a symbolic link's target
  mode_t mode = 0644;  // permission bits
  uid_t owner = 0;     // the owner's user ID
  Kind kind = Kind::Regular;
  std::optional<std::time_t> mtime;  // only for files set up before the run

  bool operator==(const File&) const = default;
};

File Folder(std::string path, mode_t mode = 0755);
// A file of another kind at `path`: a FIFO, or a socket that nothing listens on.
File Special(File::Kind kind, std::string path, mode_t mode = 0644);

// How a fake tool answers one call. It first writes the files of `writes` (its side effect, such
// as a capture in a folder; missing parent folders are not made), then `out` and `err`, then ends
// with `exitCode`, or by `signal` when that is not 0.
struct Answer {
  std::string out;
  std::string err;
  int exitCode = 0;
  int signal = 0;
  std::vector<File> writes;
};
Answer Prints(std::string out, std::string err = {});
Answer ExitsWith(int exitCode, std::string err, std::string out = {});
Answer KilledBy(int signal, std::string err = {});

// The answer a tool gives to calls that have `whenArg` among their arguments, or, when it is
// empty, to calls that no rule of the tool with an argument fits. A call that no rule fits gets
// exit status 0 and no output.
struct ToolRule {
  std::string tool;
  std::string whenArg;
  Answer answer;
};

struct World {
  std::vector<ToolRule> rules;
  std::vector<std::string> missingTools;  // fixed paths where no program stands
  std::vector<File> files;                // set up before the run (parents made with 0755)
  // Folders (of files above, or made for them) that no write reaches during the run, as on a
  // volume mounted read-only: each is a read-only bind mount of itself.
  std::vector<std::string> readOnlyFolders;
  std::string tz = "UTC0";                               // the run's TZ
  std::string toolPath = "/usr/local/bin/mdm-kelvarin";  // where the tool stands

  // Sets how `tool` answers calls with `whenArg` among their arguments, replacing the rule
  // for the same tool and argument if there is one.
  World& Answer(std::string tool, sim::Answer answer, std::string whenArg = {});
  // Sets up a file before the run, replacing one with the same path.
  World& Put(File file);
};

struct Call {
  std::string tool;               // the fake's path
  std::vector<std::string> argv;  // as received, argument 0 included
  bool operator==(const Call&) const = default;
};

struct SysLogMessage {
  int priority = -1;  // the number in angle brackets: facility * 8 + level
  std::string text;   // what follows the header and the identity
  std::string raw;    // the whole datagram
};

// The tool's process as its parent saw it: wall time from before its start to its end, and the
// resource usage that its wait reports, which takes in the programs it ran and waited for (the
// CPU times add theirs; the peak is the largest of theirs and its own).
struct Usage {
  double wallSeconds = 0;
  long maxRssKiB = 0;
  double userSeconds = 0;
  double systemSeconds = 0;
};

struct Outcome {
  std::string out;
  std::string err;
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;
  std::vector<SysLogMessage> sysLog;
  std::vector<Call> calls;
  std::vector<File> files;  // everything under kToolFolder after the run, folder included, by path
  std::time_t started = 0;  // wall clock around the run, for the log lines' date headers
  std::time_t ended = 0;
  std::string hostFolder;  // the host's temporary folder of the run, removed at its end
  Usage usage;
};

// Where the run's standard output goes: into Outcome::out, or where no write succeeds: the full
// device (ENOSPC) or a pipe whose reader has gone (EPIPE, and SIGPIPE unless ignored).
enum class StandardOutput { Captured, FullDevice, ClosedPipe };

struct Invocation {
  std::vector<std::string> args;       // after argument 0
  std::string argv0 = "mdm-kelvarin";  // as if found through the search path
  std::string program = {};            // what runs, a path in the Mac; empty: the tool
  StandardOutput output = StandardOutput::Captured;
};

// Where the pieces of the simulated Mac come from on the host.
struct Host {
  std::string binary;    // the mdm-kelvarin to run
  std::string fakeTool;  // the fake tool executable
};

// Why this machine cannot simulate a Mac (not root, no namespaces, no overlay); nothing when it
// can.
std::optional<std::string> UnavailableReason();

// Runs the binary once in a fresh simulated Mac. An error means the simulation itself failed.
Result<Outcome> RunInSimulatedMac(const Host& host, const World& world, const Invocation& run);

}  // namespace kelvarin::sim
