#include "sim_mac.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <utility>

#include "base/handles.hpp"
#include "fs/dir_handle.hpp"
#include "fs/file_system.hpp"
#include "fs/path.hpp"
#include "log/log.hpp"
#include "wire.hpp"

namespace kelvarin::sim {

std::vector<std::string> FakeToolPaths() {
  return {kProfiles, kLog,   kDiskutil,  kSysdiagnose, kDscacheutil,
          kKillall,  kPkill, kLaunchctl, kSwVers};
}

File Folder(std::string path, mode_t mode) {
  File folder(std::move(path), {}, mode);
  folder.kind = File::Kind::Folder;
  return folder;
}

File Special(File::Kind kind, std::string path, mode_t mode) {
  File special(std::move(path), {}, mode);
  special.kind = kind;
  return special;
}

Answer Prints(std::string out, std::string err) {
  Answer answer;
  answer.out = std::move(out);
  answer.err = std::move(err);
  return answer;
}

Answer ExitsWith(int exitCode, std::string err, std::string out) {
  Answer answer = Prints(std::move(out), std::move(err));
  answer.exitCode = exitCode;
  return answer;
}

Answer KilledBy(int signal, std::string err) {
  Answer answer = Prints({}, std::move(err));
  answer.signal = signal;
  return answer;
}

World& World::Answer(std::string tool, sim::Answer answer, std::string whenArg) {
  for (auto& rule : rules) {
    if (rule.tool == tool && rule.whenArg == whenArg) {
      rule.answer = std::move(answer);
      return *this;
    }
  }
  rules.push_back({std::move(tool), std::move(whenArg), std::move(answer)});
  return *this;
}

World& World::Put(File file) {
  for (auto& existing : files) {
    if (existing.path == file.path) {
      existing = std::move(file);
      return *this;
    }
  }
  files.push_back(std::move(file));
  return *this;
}

namespace {

// Inside the simulated Mac: where the harness keeps the fakes' rules and call log.
constexpr const char* kSimFolder = "/.kelvarin-sim";
constexpr auto kRunLimit = std::chrono::seconds(120);

// The seconds of the clock the tool reads. time() may read a coarser clock (Linux's), which can
// still show the last second just after the tool has read the next one.
std::time_t realtimeSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

// A failure while building or reading the simulated Mac; it never leaves this file.
struct SetupFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void must(bool ok, const std::string& what) {
  if (!ok) throw SetupFailure(what + ": " + std::strerror(errno));
}

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// What one of the tool's whole reads (ReadFile, ReadAll) read; its failure is the set-up's.
std::string mustRead(const Result<std::string>& read) {
  if (read.err) throw SetupFailure(read.err.Message());
  return read.value;
}

void writeFile(const std::string& path, std::string_view bytes, mode_t mode) {
  const Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  must(fd.open(), "create " + path);
  if (const Error err = WriteAll(fd.get(), bytes, path)) throw SetupFailure(err.Message());
  must(::fchmod(fd.get(), mode) == 0, "chmod " + path);
}

// Both ends of a pipe.
struct Pipe {
  Fd read;
  Fd write;
};

// A new close-on-exec pipe; false (errno set) when none could be made.
bool makePipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read.Reset(fds[0]);
  pipe.write.Reset(fds[1]);
  return true;
}

// Hands bytes to the harness through a pipe. A write that fails is not reported again: the
// harness then finds the report missing or cut short and says so.
void tellHarness(int fd, std::string_view bytes) {
  (void)WriteAll(fd, bytes, "the harness's pipe");
}

// Creates the folder and its missing parents, with 0755 under the set-up's umask of 022.
void makeFolders(const std::string& path) {
  if (const Error err = MakeDirAll(path, 0755)) throw SetupFailure(err.Message());
}

std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Everything the child that builds the simulated Mac needs, made ready before it is forked.
struct Plan {
  std::string tmp;   // the host's empty temporary folder; a tmpfs covers it in the namespace
  std::string root;  // tmp + "/root", the simulated Mac
  std::string rules;
  std::string program;  // the path in the Mac that runs
  std::vector<std::string> argv;
  std::vector<std::string> env;
  StandardOutput output = StandardOutput::Captured;
  const Host* host;
  const World* world;
  pid_t harness;
};

// Binds the socket to `name` in `folder`, by the relative name: the absolute one may be longer than
// a socket address holds.
void bindInFolder(int socket, const std::string& folder, const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  must(name.size() < sizeof address.sun_path, "socket name " + name);
  name.copy(address.sun_path, name.size());
  must(::chdir(folder.c_str()) == 0, "chdir " + folder);
  must(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0,
       "bind " + folder + "/" + name);
  must(::chdir("/") == 0, "chdir /");
}

void installDev(const std::string& root, int logSocket) {
  const std::string dev = root + "/dev";
  must(::mount("tmpfs", dev.c_str(), "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") == 0,
       "mount tmpfs on " + dev);
  const struct {
    const char* name;
    unsigned minor;
  } nodes[] = {{"null", 3}, {"zero", 5}, {"full", 7}, {"urandom", 9}};
  for (const auto& node : nodes) {
    const std::string path = dev + "/" + node.name;
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, node.minor)) != 0) {
      // Where device nodes cannot be made, the host's own serve.
      writeFile(path, "", 0666);
      const std::string host = std::string("/dev/") + node.name;
      must(::mount(host.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0, "bind " + host);
    }
    must(::chmod(path.c_str(), 0666) == 0, "chmod " + path);
  }
  const struct {
    const char* name;
    const char* target;
  } links[] = {{"fd", "/proc/self/fd"},
               {"stdin", "/proc/self/fd/0"},
               {"stdout", "/proc/self/fd/1"},
               {"stderr", "/proc/self/fd/2"}};
  for (const auto& link : links) {
    const std::string path = dev + "/" + link.name;
    must(::symlink(link.target, path.c_str()) == 0, "symlink " + path);
  }

  bindInFolder(logSocket, dev, "log");
  must(::chmod((dev + "/log").c_str(), 0666) == 0, "chmod " + dev + "/log");
}

void bindFile(const std::string& source, const std::string& target) {
  makeFolders(parentOf(target));
  writeFile(target, "", 0755);
  must(::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0,
       "bind " + source + " on " + target);
}

void installFakes(const Plan& plan) {
  std::vector<std::string> paths = FakeToolPaths();
  paths.insert(paths.end(), plan.world->missingTools.begin(), plan.world->missingTools.end());
  for (const auto& path : paths) {
    const std::string inRoot = plan.root + path;
    must(::unlink(inRoot.c_str()) == 0 || errno == ENOENT, "unlink " + inRoot);
    const auto& missing = plan.world->missingTools;
    if (std::find(missing.begin(), missing.end(), path) == missing.end()) {
      bindFile(plan.host->fakeTool, inRoot);
    }
  }
  bindFile(plan.host->binary, plan.root + plan.world->toolPath);

  const std::string sim = plan.root + kSimFolder;
  makeFolders(sim);
  writeFile(sim + "/rules", plan.rules, 0644);
  writeFile(sim + "/calls", "", 0666);
}

// Where a folder of the host is a link to another (/bin to usr/bin), a fake started by its fixed
// path sees another path as its own. The fakes find their fixed path in this list of real paths,
// made from inside the Mac.
void nameFakes() {
  WireWriter names;
  for (const auto& path : FakeToolPaths()) {
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) != nullptr) names.Add(real).Add(path);
  }
  writeFile(std::string(kSimFolder) + "/names", names.Bytes(), 0644);
}

void installFile(const std::string& root, const File& file) {
  const std::string path = root + file.path;
  makeFolders(parentOf(path));
  switch (file.kind) {
    case File::Kind::Regular:
      writeFile(path, file.bytes, file.mode);
      break;
    case File::Kind::Folder:
      must(::mkdir(path.c_str(), file.mode) == 0 || errno == EEXIST, "mkdir " + path);
      must(::chmod(path.c_str(), file.mode) == 0, "chmod " + path);
      break;
    case File::Kind::Symlink:
      must(::symlink(file.bytes.c_str(), path.c_str()) == 0, "symlink " + path);
      break;
    case File::Kind::Fifo:
      must(::mkfifo(path.c_str(), file.mode) == 0, "mkfifo " + path);
      must(::chmod(path.c_str(), file.mode) == 0, "chmod " + path);
      break;
    case File::Kind::Socket: {
      const Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      must(socket.open(), "socket " + path);
      bindInFolder(socket.get(), parentOf(path), NameOf(path));
      must(::chmod(path.c_str(), file.mode) == 0, "chmod " + path);
      break;
    }
  }
  if (file.owner != 0) {
    must(::lchown(path.c_str(), file.owner, static_cast<gid_t>(-1)) == 0, "chown " + path);
  }
  if (file.mtime) {
    const timespec times[2] = {{*file.mtime, 0}, {*file.mtime, 0}};
    must(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "touch " + path);
  }
}

// Lists what stands under `path` (a path in the Mac), the path itself included, into `entries`.
void collect(const std::string& root, const std::string& path, long long& count,
             WireWriter& entries) {
  const std::string inRoot = root + path;
  struct stat info {};
  if (::lstat(inRoot.c_str(), &info) != 0) return;
  File::Kind kind = File::Kind::Regular;
  std::string bytes;
  if (S_ISDIR(info.st_mode)) {
    kind = File::Kind::Folder;
  } else if (S_ISLNK(info.st_mode)) {
    kind = File::Kind::Symlink;
    char target[4096];
    const ssize_t n = ::readlink(inRoot.c_str(), target, sizeof target);
    if (n > 0) bytes.assign(target, static_cast<std::size_t>(n));
  } else if (S_ISREG(info.st_mode)) {
    bytes = mustRead(ReadFile(inRoot));
  } else if (S_ISFIFO(info.st_mode)) {
    kind = File::Kind::Fifo;
  } else if (S_ISSOCK(info.st_mode)) {
    kind = File::Kind::Socket;
  }
  entries.Add(path).Add(static_cast<long long>(kind)).Add(info.st_mode & 07777);
  entries.Add(static_cast<long long>(info.st_uid)).Add(bytes);
  ++count;
  if (kind != File::Kind::Folder) return;
  std::vector<std::string> names;
  {
    const Dir dir(::opendir(inRoot.c_str()));
    must(dir != nullptr, "opendir " + inRoot);
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) collect(root, path + "/" + name, count, entries);
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (const auto& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

// PID 1 of the simulated Mac: mounts its proc, enters it, runs the tool and reports the tool's
// wait status. When it ends, the kernel ends every process left in the namespace.
[[noreturn]] void runInit(const Plan& plan, Fd& outWrite, Fd& errWrite, const Fd& statusWrite) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  try {
    const std::string proc = plan.root + "/proc";
    must(::mount("proc", proc.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0,
         "mount proc");
    must(::chroot(plan.root.c_str()) == 0 && ::chdir("/") == 0, "chroot");
    nameFakes();
  } catch (const SetupFailure& failure) {
    tellHarness(errWrite.get(), std::string("simulated Mac: ") + failure.what() + "\n");
    std::_Exit(1);
  }
  auto argv = pointers(plan.argv);
  auto env = pointers(plan.env);
  const auto started = std::chrono::steady_clock::now();
  const pid_t tool = ::fork();
  if (tool == 0) {
    ::umask(022);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0) std::_Exit(126);
    ::dup2(null, STDIN_FILENO);
    int out = outWrite.get();
    if (plan.output == StandardOutput::FullDevice) out = ::open("/dev/full", O_WRONLY);
    if (plan.output == StandardOutput::ClosedPipe) {
      int ends[2];
      out = ::pipe(ends) == 0 ? ends[1] : -1;
      if (out >= 0) ::close(ends[0]);
    }
    if (out < 0) std::_Exit(126);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(errWrite.get(), STDERR_FILENO);
    ::close_range(3, ~0U, 0);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(plan.program.c_str(), argv.data(), env.data());
    tellHarness(STDERR_FILENO, std::string("simulated Mac: exec: ") + std::strerror(errno) + "\n");
    std::_Exit(127);
  }
  outWrite.Reset();
  errWrite.Reset();
  int status = 0;
  rusage usage{};
  for (;;) {
    int st = 0;
    rusage reaped{};
    // PID 1 also reaps what the tool left behind; only the tool's own end counts.
    const pid_t pid = ::wait4(-1, &st, 0, &reaped);
    if (pid == tool) {
      status = st;
      usage = reaped;
      break;
    }
    if (pid < 0 && errno != EINTR) {
      status = -1;
      break;
    }
  }
  const auto wall = std::chrono::steady_clock::now() - started;
  auto micros = [](const timeval& t) {
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
  };
  WireWriter report;
  report.Add(status)
      .Add(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count())
      .Add(usage.ru_maxrss)
      .Add(micros(usage.ru_utime))
      .Add(micros(usage.ru_stime));
  tellHarness(statusWrite.get(), report.Bytes());
  std::_Exit(0);
}

// The first child: builds the simulated Mac in new namespaces, runs PID 1 there, then reports
// the run on `resultsWrite`. Everything it mounted goes with its namespace.
[[noreturn]] void runNamespace(const Plan& plan, Fd& outWrite, Fd& errWrite, Fd& resultsWrite,
                               Fd& logSocket) {
  WireWriter results;
  try {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != plan.harness) std::_Exit(1);
    ::umask(022);
    must(::unshare(CLONE_NEWNS | CLONE_NEWPID) == 0, "unshare");
    must(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "make / private");
    must(::mount("tmpfs", plan.tmp.c_str(), "tmpfs", MS_NOSUID, "mode=0700") == 0,
         "mount tmpfs on " + plan.tmp);
    for (const char* name : {"/upper", "/work", "/root"}) {
      must(::mkdir((plan.tmp + name).c_str(), 0755) == 0, std::string("mkdir ") + name);
    }
    const std::string options =
        "lowerdir=/,upperdir=" + plan.tmp + "/upper,workdir=" + plan.tmp + "/work";
    must(::mount("overlay", plan.root.c_str(), "overlay", 0, options.c_str()) == 0,
         "mount overlay on " + plan.root);
    installDev(plan.root, logSocket.get());
    logSocket.Reset();
    installFakes(plan);
    for (const auto& file : plan.world->files) installFile(plan.root, file);
    for (const auto& folder : plan.world->readOnlyFolders) {
      const std::string path = plan.root + folder;
      must(::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0, "bind " + path);
      must(::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0,
           "remount read-only " + path);
    }

    Pipe status;
    must(makePipe(status), "pipe");
    const pid_t init = ::fork();
    must(init >= 0, "fork");
    if (init == 0) {
      status.read.Reset();
      resultsWrite.Reset();
      runInit(plan, outWrite, errWrite, status.write);
    }
    outWrite.Reset();
    errWrite.Reset();
    status.write.Reset();
    int ignored = 0;
    while (::waitpid(init, &ignored, 0) < 0 && errno == EINTR) {
    }
    const std::string statusBytes =
        mustRead(ReadAll(status.read.get(), "the status pipe", kNoLimit));
    // The wait status, then the wall time and resource usage (see runInit).
    WireReader statusReader(statusBytes);
    std::vector<long long> report;
    while (auto number = statusReader.NextNumber()) report.push_back(*number);
    if (report.size() != 5 || !statusReader.AtEnd()) {
      throw SetupFailure("the run reported no status");
    }

    WireWriter entries;
    long long count = 0;
    std::string folder = kToolFolder;
    folder.pop_back();
    collect(plan.root, folder, count, entries);
    results.Add("ok");
    for (long long number : report) results.Add(number);
    results.Add(mustRead(ReadFile(plan.root + kSimFolder + "/calls"))).Add(count);
    tellHarness(resultsWrite.get(), results.Bytes());
    tellHarness(resultsWrite.get(), entries.Bytes());
  } catch (const std::exception& failure) {
    WireWriter error;
    error.Add("error").Add(failure.what());
    tellHarness(resultsWrite.get(), error.Bytes());
    std::_Exit(1);
  }
  std::_Exit(0);
}

SysLogMessage parseSysLog(std::string raw) {
  SysLogMessage message;
  std::string_view rest = raw;
  if (rest.size() > 2 && rest[0] == '<') {
    const std::size_t close = rest.find('>');
    if (close != std::string_view::npos) {
      try {
        message.priority = std::stoi(std::string(rest.substr(1, close - 1)));
      } catch (...) {
      }
      rest.remove_prefix(close + 1);
    }
  }
  // "Mmm dd hh:mm:ss IDENT: TEXT": the first ": " ends the identity.
  const std::size_t colon = rest.find(": ");
  message.text = std::string(colon == std::string_view::npos ? rest : rest.substr(colon + 2));
  message.raw = std::move(raw);
  return message;
}

Result<Outcome> parseResults(const std::string& bytes, Outcome outcome) {
  WireReader reader(bytes);
  const auto kind = reader.Next();
  if (!kind) return Error::New("simulated Mac: the run reported nothing");
  if (*kind == "error") {
    return Error::New("simulated Mac: " + reader.Next().value_or("unknown failure"));
  }
  const auto status = reader.NextNumber();
  const auto wallNanos = reader.NextNumber(), maxRss = reader.NextNumber(),
             userMicros = reader.NextNumber(), systemMicros = reader.NextNumber();
  const auto calls = reader.Next();
  const auto count = reader.NextNumber();
  if (*kind != "ok" || !status || !wallNanos || !maxRss || !userMicros || !systemMicros || !calls ||
      !count) {
    return Error::New("simulated Mac: malformed report");
  }
  outcome.usage.wallSeconds = static_cast<double>(*wallNanos) / 1e9;
  outcome.usage.maxRssKiB = static_cast<long>(*maxRss);
  outcome.usage.userSeconds = static_cast<double>(*userMicros) / 1e6;
  outcome.usage.systemSeconds = static_cast<double>(*systemMicros) / 1e6;
  const int waitStatus = static_cast<int>(*status);
  if (WIFSIGNALED(waitStatus)) {
    outcome.exitCode = -1;
    outcome.signal = WTERMSIG(waitStatus);
  } else {
    outcome.exitCode = WEXITSTATUS(waitStatus);
  }
  WireReader callReader(*calls);
  while (!callReader.AtEnd()) {
    Call call;
    const auto tool = callReader.Next();
    const auto argc = callReader.NextNumber();
    if (!tool || !argc) return Error::New("simulated Mac: malformed call log");
    call.tool = *tool;
    for (long long i = 0; i < *argc; ++i) {
      const auto arg = callReader.Next();
      if (!arg) return Error::New("simulated Mac: malformed call log");
      call.argv.push_back(*arg);
    }
    outcome.calls.push_back(std::move(call));
  }
  for (long long i = 0; i < *count; ++i) {
    File file;
    const auto path = reader.Next();
    const auto fileKind = reader.NextNumber();
    const auto mode = reader.NextNumber();
    const auto owner = reader.NextNumber();
    const auto content = reader.Next();
    if (!path || !fileKind || !mode || !owner || !content) {
      return Error::New("simulated Mac: malformed file list");
    }
    file.path = *path;
    file.kind = static_cast<File::Kind>(*fileKind);
    file.mode = static_cast<mode_t>(*mode);
    file.owner = static_cast<uid_t>(*owner);
    file.bytes = *content;
    outcome.files.push_back(std::move(file));
  }
  return outcome;
}

std::string encodeRules(const World& world) {
  WireWriter rules;
  for (const auto& rule : world.rules) {
    rules.Add(rule.tool).Add(rule.whenArg).Add(rule.answer.out).Add(rule.answer.err);
    rules.Add(rule.answer.exitCode).Add(rule.answer.signal);
    rules.Add(static_cast<long long>(rule.answer.writes.size()));
    for (const auto& file : rule.answer.writes) {
      rules.Add(file.path).Add(file.bytes).Add(static_cast<long long>(file.mode));
    }
  }
  return rules.Bytes();
}

// Tries the namespaces, tmpfs and overlay the simulation needs, in a child that leaves nothing.
std::optional<std::string> probe() {
  if (::geteuid() != 0) {
    return "needs root (mount and PID namespaces, overlay, chroot); run as root, as CI does";
  }
  char tmp[] = "/tmp/kelvarin-sim-probe.XXXXXX";
  if (::mkdtemp(tmp) == nullptr) return std::string("mkdtemp: ") + std::strerror(errno);
  Pipe pipe;
  if (!makePipe(pipe)) {
    ::rmdir(tmp);
    return std::string("pipe: ") + std::strerror(errno);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    pipe.read.Reset();
    try {
      must(::unshare(CLONE_NEWNS | CLONE_NEWPID) == 0, "unshare of mount and PID namespaces");
      must(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "make / private");
      must(::mount("tmpfs", tmp, "tmpfs", 0, "mode=0700") == 0, "mount tmpfs");
      const std::string base = tmp;
      for (const char* name : {"/upper", "/work", "/root"}) {
        must(::mkdir((base + name).c_str(), 0755) == 0, "mkdir");
      }
      const std::string options =
          "lowerdir=/,upperdir=" + base + "/upper,workdir=" + base + "/work";
      must(::mount("overlay", (base + "/root").c_str(), "overlay", 0, options.c_str()) == 0,
           "overlay of / ");
    } catch (const std::exception& failure) {
      tellHarness(pipe.write.get(), failure.what());
      std::_Exit(1);
    }
    std::_Exit(0);
  }
  pipe.write.Reset();
  const std::string reason = ReadAll(pipe.read.get(), "the probe's pipe", kNoLimit).value;
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  ::rmdir(tmp);
  if (child < 0) return std::string("fork: ") + std::strerror(errno);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "cannot build a simulated Mac here: " + (reason.empty() ? "probe failed" : reason);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> UnavailableReason() {
  static const std::optional<std::string> reason = probe();
  return reason;
}

Result<Outcome> RunInSimulatedMac(const Host& host, const World& world, const Invocation& run) {
  if (auto reason = UnavailableReason()) return Error::New(*reason);
  for (const auto& path : {host.binary, host.fakeTool}) {
    if (::access(path.c_str(), X_OK) != 0) {
      return Error::New("simulated Mac: no executable at " + path);
    }
  }

  char tmp[] = "/tmp/kelvarin-sim.XXXXXX";
  if (::mkdtemp(tmp) == nullptr) {
    return Error::New(std::string("simulated Mac: mkdtemp: ") + std::strerror(errno));
  }
  Plan plan;
  plan.tmp = tmp;
  plan.root = plan.tmp + "/root";
  plan.rules = encodeRules(world);
  plan.program = run.program.empty() ? world.toolPath : run.program;
  plan.argv.push_back(run.argv0);
  plan.argv.insert(plan.argv.end(), run.args.begin(), run.args.end());
  plan.env = {std::string("PATH=") + kPath, "TZ=" + world.tz};
  plan.output = run.output;
  plan.host = &host;
  plan.world = &world;
  plan.harness = ::getpid();

  Pipe out, err, results;
  Fd logSocket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!logSocket.open() || !makePipe(out) || !makePipe(err) || !makePipe(results)) {
    ::rmdir(tmp);
    return Error::New(std::string("simulated Mac: pipe: ") + std::strerror(errno));
  }

  Outcome outcome;
  outcome.hostFolder = plan.tmp;
  outcome.started = realtimeSeconds();
  const pid_t child = ::fork();
  if (child == 0) {
    out.read.Reset();
    err.read.Reset();
    results.read.Reset();
    runNamespace(plan, out.write, err.write, results.write, logSocket);
  }
  out.write.Reset();
  err.write.Reset();
  results.write.Reset();

  std::string report;
  auto receiveLog = [&] {
    char datagram[65536];
    for (;;) {
      const ssize_t n = ::recv(logSocket.get(), datagram, sizeof datagram, 0);
      if (n < 0) return;
      outcome.sysLog.push_back(parseSysLog(std::string(datagram, static_cast<std::size_t>(n))));
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  bool timedOut = false;
  std::string* sinks[] = {&outcome.out, &outcome.err, &report};
  Fd* sources[] = {&out.read, &err.read, &results.read};
  pollfd fds[] = {{out.read.get(), POLLIN, 0},
                  {err.read.get(), POLLIN, 0},
                  {results.read.get(), POLLIN, 0},
                  {logSocket.get(), POLLIN, 0}};
  int open = child > 0 ? 3 : 0;
  while (open > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    if (::poll(fds, 4, 100) < 0 && errno != EINTR) break;
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        sources[i]->Reset();
        fds[i].fd = -1;
        --open;
      }
    }
    if (fds[3].revents != 0) receiveLog();
  }
  // Closed before the wait, so that a child still writing ends instead of blocking.
  for (Fd* source : sources) source->Reset();
  int status = 0;
  if (child > 0) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  outcome.ended = realtimeSeconds();
  receiveLog();
  ::rmdir(tmp);

  if (child < 0) {
    return Error::New(std::string("simulated Mac: fork: ") + std::strerror(errno));
  }
  if (timedOut) return Error::New("simulated Mac: the run did not end within 120 seconds");
  return parseResults(report, std::move(outcome));
}

}  // namespace kelvarin::sim
