#include "command_runner/system_runner/system_runner.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.hpp"

extern char** environ;

namespace kelvarin {

namespace {

// One descriptor, closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

Error systemError(const char* operation, int errnum) {
  return Error::WithErrno(std::string(operation) + ": " + ErrnoReason(errnum), errnum);
}

// Keeps a descriptor of ours off 0, 1 and 2 (which are free when the tool was started with one of
// them closed), so that placing the child's standard streams never overwrites one of its sources.
// The result is close-on-exec.
int aboveStandardStreams(int fd) {
  if (fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

Error makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
#if defined(__APPLE__)
  if (pipe(fds) != 0) return systemError("pipe", errno);
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
  if (pipe2(fds, O_CLOEXEC) != 0) return systemError("pipe", errno);
#endif
  readEnd.Reset(aboveStandardStreams(fds[0]));
  writeEnd.Reset(aboveStandardStreams(fds[1]));
  if (!readEnd.open() || !writeEnd.open()) return systemError("pipe", errno);
  return {};
}

// Linux pipes hold 64 KiB unless asked for more: a pipe of 1 MiB lets the program write on while
// the tool reads, with far fewer reads and wake-ups for a large output. Where the system refuses
// (or elsewhere) the pipe stays as it is.
void enlargePipe([[maybe_unused]] int fd) {
#if defined(F_SETPIPE_SZ)
  fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
}

// The first candidate on the search path that exists (after following symbolic links), is not a
// folder and has an execute bit. An empty entry stands for the current folder.
std::optional<std::string> lookPath(const std::string& name) {
  const char* path = getenv("PATH");
  if (path == nullptr || *path == '\0') return std::nullopt;
  std::string_view rest(path);
  for (;;) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate.append("/").append(name);
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
        (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// The started program. Until it has been waited for, leaving scope kills it and waits, so that no
// path out of Run leaves a running or unreaped child behind.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ <= 0 || reaped_) return;
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  pid_t* PidSlot() { return &pid_; }
  // Sends SIGKILL. The child is not yet waited for, so its process id is still its own.
  void Kill() { kill(pid_, SIGKILL); }
  // True once the child has ended; its raw wait status is then in Status().
  Result<bool> TryWait() {
    for (;;) {
      pid_t got = waitpid(pid_, &status_, WNOHANG);
      if (got == pid_) {
        reaped_ = true;
        return {true, {}};
      }
      if (got == 0) return {false, {}};
      if (errno != EINTR) {
        // The child cannot be waited for (it is not ours any more); nothing is left to reap.
        reaped_ = true;
        return {false, systemError("wait", errno)};
      }
    }
  }
  int Status() const { return status_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Starts the program with /dev/null as standard input and the two pipes as its output streams.
// Only descriptors 0, 1 and 2 reach it; it starts with every signal at its default action and
// none blocked, whatever the tool has set for itself.
Error spawn(const std::string& path, const std::string& name, const std::vector<std::string>& args,
            int devNull, int outWrite, int errWrite, pid_t* pid) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    return Error::FromErrno("fork/exec", path, rc);
  }
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return Error::FromErrno("fork/exec", path, rc);
  }

  sigset_t defaults, empty;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigemptyset(&empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#if defined(__APPLE__)
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;  // closes every descriptor not placed below
#endif

  int rc = posix_spawn_file_actions_adddup2(&actions, devNull, STDIN_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, outWrite, STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The tool's own descriptors are close-on-exec; this also keeps out any that another part of
  // the process opened without that flag.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &empty);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, flags);
  // The C library reports a failed exec (missing file, no permission, wrong format) here, as
  // the return value.
  if (rc == 0) rc = posix_spawn(pid, path.c_str(), &actions, &attr, argv.data(), environ);

  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *pid = -1;
    return Error::FromErrno("fork/exec", path, rc);
  }
  return {};
}

// One output stream of the child, read until end of input straight into the text that the
// result hands on: no copy of it is made, nor is it ever held twice.
//
// A log query writes hundreds of megabytes. A text that grows by copying holds its old and its
// new copy at once (up to twice the output), so once an output passes kLargeOutput the text
// reserves room for kReserve bytes. That is address space only: the system gives memory to the
// pages that are written, so the process holds little more than the output, and an output of up
// to kReserve bytes is never copied. A larger one grows by doubling from there.
struct Stream {
  Fd fd;
  std::string data;
  Error fault;

  // Reads what one poll reported. Throws std::bad_alloc when no memory is left.
  void ReadOnce() {
    // A string has no room that is not zeroed first, so the room is just what the pipe holds:
    // every byte is zeroed once. At the end of the output (nothing held) a little room shows it.
    int held = 0;
    const size_t room =
        ioctl(fd.get(), FIONREAD, &held) == 0 && held > 0 ? static_cast<size_t>(held) : kMinRead;
    const size_t size = data.size();
    makeRoom(room);
    data.resize(size + room);
    const ssize_t n = read(fd.get(), data.data() + size, room);
    data.resize(size + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n == 0) {
      fd.Close();
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      fault = systemError("read", errno);
      fd.Close();
    }
  }

 private:
  static constexpr size_t kMinRead = size_t{4} << 10;
  static constexpr size_t kLargeOutput = size_t{1} << 20;
  static constexpr size_t kReserve = size_t{1} << 30;

  void makeRoom(size_t room) {
    if (data.capacity() - data.size() >= room || data.size() < kLargeOutput ||
        data.capacity() >= kReserve || reserveRefused_) {
      return;
    }
    try {
      data.reserve(kReserve);
    } catch (const std::bad_alloc&) {
      // A system that counts address space as memory may refuse; grow as usual then.
      reserveRefused_ = true;
      return;
    }
    adviseHugePages(data.data(), data.capacity());
  }

  // Asks Linux to back the room with huge pages where it can: a page's first touch is costly
  // (very much so under virtualization), and 2 MiB pages need 512 times fewer of them.
  static void adviseHugePages([[maybe_unused]] char* data, [[maybe_unused]] size_t size) {
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
  }

  bool reserveRefused_ = false;
};

// How often a child whose output streams are both closed is checked for its end.
constexpr int kMaxWaitPollMs = 50;
// How often cancellation is checked when the context has no wake-up descriptor.
constexpr int kCancelPollMs = 100;

Result<CommandResult> run(const Context& ctx, const std::string& name,
                          const std::vector<std::string>& args) {
  const bool bare = name.find('/') == std::string::npos;
  std::string path = name;
  if (bare) {
    std::optional<std::string> found = lookPath(name);
    if (!found) return {{}, Errorf("exec: %q: executable file not found in $PATH", name)};
    path = std::move(*found);
  }
  // A word with a NUL byte cannot be passed on unaltered.
  auto hasNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (hasNul(name) || std::any_of(args.begin(), args.end(), hasNul)) {
    return {{}, Error::FromErrno("fork/exec", path, EINVAL)};
  }

  Fd devNull(aboveStandardStreams(open("/dev/null", O_RDONLY | O_CLOEXEC)));
  if (!devNull.open()) return {{}, Error::FromErrno("open", "/dev/null", errno)};
  Stream out, err;
  Fd outWrite, errWrite;
  if (Error e = makePipe(out.fd, outWrite)) return {{}, e};
  if (Error e = makePipe(err.fd, errWrite)) return {{}, e};
  enlargePipe(out.fd.get());
  enlargePipe(err.fd.get());

  if (ctx.Cancelled()) return {{}, ctx.Err()};
  Child child;
  if (Error e =
          spawn(path, name, args, devNull.get(), outWrite.get(), errWrite.get(), child.PidSlot())) {
    return {{}, e};
  }
  // Only the child holds the write ends now, so the pipes end when it (and anything it left
  // behind) has closed them.
  outWrite.Close();
  errWrite.Close();
  devNull.Close();

  bool killed = false;
  int waitPollMs = 1;
  for (;;) {
    if (!killed && ctx.Cancelled()) {
      child.Kill();
      killed = true;
    }
    const bool streamsOpen = out.fd.open() || err.fd.open();
    if (!streamsOpen) {
      auto [ended, waitErr] = child.TryWait();
      if (waitErr) return {{}, waitErr};
      if (ended) break;
    }

    pollfd fds[3];
    nfds_t count = 0;
    Stream* streams[2] = {};
    for (Stream* s : {&out, &err}) {
      if (!s->fd.open()) continue;
      streams[count] = s;
      fds[count++] = pollfd{s->fd.get(), POLLIN, 0};
    }
    const nfds_t streamCount = count;
    if (!killed && ctx.WakeFd() >= 0) fds[count++] = pollfd{ctx.WakeFd(), POLLIN, 0};

    int timeout = -1;
    if (!streamsOpen) {
      // Both streams are closed but the child has not ended yet (it usually ends at once). Its
      // end wakes no poll, so look again soon, less often the longer it runs on.
      timeout = waitPollMs;
      waitPollMs = std::min(waitPollMs * 2, kMaxWaitPollMs);
    } else if (!killed && ctx.WakeFd() < 0) {
      timeout = kCancelPollMs;
    }

    if (poll(fds, count, timeout) < 0) {
      if (errno == EINTR) continue;
      return {{}, systemError("poll", errno)};
    }
    for (nfds_t i = 0; i < streamCount; ++i) {
      if (fds[i].revents != 0) streams[i]->ReadOnce();
    }
  }

  const int status = child.Status();
  CommandResult result;
  if ((status & 0x7F) != 0) {
    result.ExitCode = -1;
  } else {
    result.ExitCode = status >> 8;
  }
  // A program that ended unsuccessfully is reported as such even when its output was cut short.
  if (result.ExitCode == 0) {
    if (out.fault) return {{}, out.fault};
    if (err.fault) return {{}, err.fault};
  }
  result.Stdout = std::move(out.data);
  result.Stderr = std::move(err.data);
  return {std::move(result), {}};
}

}  // namespace

Result<CommandResult> SystemRunner::Run(const Context& ctx, const std::string& name,
                                        const std::vector<std::string>& args) const {
  Result<CommandResult> result;
  try {
    result = run(ctx, name, args);
  } catch (const std::exception& e) {
    // Only memory exhaustion gets here; the child has been killed and reaped on the way out.
    result = {{}, Error::New(e.what())};
  }
  if (result.err) return {{}, Errorf("error running command: %s", result.err)};
  return result;
}

}  // namespace kelvarin
