#include "command_runner/system_runner/system_runner.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fs/file_system.hpp"
#include "support/next_definition.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kelvarin {
namespace {

// A failure of read that a test plants for the runner's next reads.
enum class ReadFault {
  None,
  Interrupt,  // the first read fails with EINTR before reading anything
  Lose,       // a read that got kLostOnRead fails with EIO, and what it got is lost
};
ReadFault plantedReadFault = ReadFault::None;
constexpr std::string_view kLostOnRead = "<lost on read>";
// While not 0, the polls of this process fail with this error number, once `pollsBeforeFault`
// more have been made.
int pollFault = 0;
int pollsBeforeFault = 0;

}  // namespace
}  // namespace kelvarin

// This program's own read, which the runner's reads reach in this test program: it reads with
// the C library's, failing as planted.
extern "C" ssize_t read(int fd, void* buf, size_t nbytes) {
  using kelvarin::plantedReadFault;
  using kelvarin::ReadFault;
  static const auto real = kelvarin::testing::NextDefinition<decltype(::read)>("read");
  if (plantedReadFault == ReadFault::Interrupt) {
    plantedReadFault = ReadFault::None;
    errno = EINTR;
    return -1;
  }
  const ssize_t n = real(fd, buf, nbytes);
  if (plantedReadFault == ReadFault::Lose && n > 0 &&
      std::string_view(static_cast<const char*>(buf), static_cast<size_t>(n))
              .find(kelvarin::kLostOnRead) != std::string_view::npos) {
    errno = EIO;
    return -1;
  }
  return n;
}

// This program's own poll, which the runner's polls reach in this test program: it fails as
// planted, or polls with the C library's.
extern "C" int poll(struct pollfd* fds, nfds_t nfds, int timeout) {
  static const auto real = kelvarin::testing::NextDefinition<decltype(::poll)>("poll");
  if (kelvarin::pollFault != 0 && kelvarin::pollsBeforeFault-- <= 0) {
    errno = kelvarin::pollFault;
    return -1;
  }
  return real(fds, nfds, timeout);
}

namespace kelvarin {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

std::set<std::string> openDescriptors() {
  std::set<std::string> fds;
  for (const auto& entry : fs::directory_iterator("/dev/fd")) {
    fds.insert(entry.path().filename().string());
  }
  return fds;
}

// Several tests below start this test program itself, with kReportStart in its environment. It
// then reports what it started with on standard output, before any test runs:
//   argument zero: NAME
//   descriptors: 0 1 2
//   standard input: /dev/null       ("something else" otherwise)
//   blocked signals:                (the numbers of those blocked, if any)
//   ignored signals:
// writes "stderr" on standard error and exits. The program looks at itself with POSIX calls: a
// shell in between would clear its own signal mask, and only Linux has /proc.
constexpr const char* kReportStart = "KELVARIN_REPORT_START";

// Both the C library of Linux and macOS's loader hand argc and argv to a constructor.
[[gnu::constructor]] void reportStartWhenAsked(int argc, char** argv, char**) {
  if (getenv(kReportStart) == nullptr) return;
  std::string report = "argument zero: ";
  report.append(argc > 0 ? argv[0] : "").append("\ndescriptors:");
  const long maxFd = std::clamp(sysconf(_SC_OPEN_MAX), 256L, 65536L);
  for (int fd = 0; fd < maxFd; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) report.append(" ").append(std::to_string(fd));
  }
  struct stat in {};
  struct stat null {};
  const bool isNull = fstat(STDIN_FILENO, &in) == 0 && stat("/dev/null", &null) == 0 &&
                      in.st_dev == null.st_dev && in.st_ino == null.st_ino;
  report.append("\nstandard input: ").append(isNull ? "/dev/null" : "something else");
  sigset_t blocked;
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  std::string ignored;
  report.append("\nblocked signals:");
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&blocked, sig) == 1) report.append(" ").append(std::to_string(sig));
    // The C library refuses to show the signals it keeps for itself (Linux: 32 and 33).
    struct sigaction action {};
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
      ignored.append(" ").append(std::to_string(sig));
    }
  }
  report.append("\nignored signals:").append(ignored).append("\n");
  const bool written =
      write(STDOUT_FILENO, report.data(), report.size()) == static_cast<ssize_t>(report.size()) &&
      write(STDERR_FILENO, "stderr", 6) == 6;
  _exit(written ? 0 : 1);
}

// What a program started with only the standard streams, standard input from /dev/null, no
// signal blocked or ignored, reports.
std::string cleanStart(const std::string& name) {
  return "argument zero: " + name +
         "\ndescriptors: 0 1 2\nstandard input: /dev/null\nblocked signals:\nignored signals:\n";
}

// Calls f with only `left` descriptors left to open (the soft limit on descriptors lowered to the
// lowest free one and `left` more), then puts the limit back.
template <class F>
auto withDescriptorsLeft(int left, const F& f) {
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(lowestFree);
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(lowestFree) + static_cast<rlim_t>(left);
  setrlimit(RLIMIT_NOFILE, &lowered);
  auto result = f();
  setrlimit(RLIMIT_NOFILE, &saved);
  return result;
}

class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

class SystemRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { fdsBefore_ = openDescriptors(); }

  void TearDown() override {
    // Every path out of Run closes what it opened and waits for what it started.
    EXPECT_EQ(openDescriptors(), fdsBefore_);
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }

  std::string WriteFile(const std::string& name, const std::string& content, mode_t mode) {
    std::string path = dir_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
    return path;
  }
  std::string Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    return WriteFile(name, "#!/bin/sh\n" + body + "\n", mode);
  }

  Result<CommandResult> Run(const std::string& name, const std::vector<std::string>& args = {}) {
    return runner_.Run(ctx_, name, args);
  }

  testing::TempDir tmp_;
  const std::string dir_ = tmp_.Path();
  Context ctx_;
  SystemRunner runner_;

 private:
  std::set<std::string> fdsBefore_;
};

void ExpectZeroRecord(const CommandResult& r) {
  EXPECT_EQ(r.Stdout, "");
  EXPECT_EQ(r.Stderr, "");
  EXPECT_EQ(r.ExitCode, 0);
}

TEST_F(SystemRunnerTest, CapturesOutputAndHowTheProgramEnded) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> args;
    std::string out, err;
    std::int64_t code;
    ReadFault fault = ReadFault::None;
    std::string error = "";  // the error, the record then being the zero record
  } cases[] = {
      {"non-zero exit is no error", "printf x >&2; exit 3", {}, "", "x", 3},
      {"highest exit status", "exit 255", {}, "", "", 255},
      {"no output", ":", {}, "", "", 0},
      {"killed by a signal keeps what it wrote",
       "printf before; printf warn >&2; kill -KILL $$; printf after",
       {},
       "before",
       "warn",
       -1},
      {"bytes pass unaltered",
       R"(printf '\000a\r\n\377\376'; printf '\r\000\303' >&2)",
       {},
       "\0a\r\n\xff\xfe"s,
       "\r\0\xc3"s,
       0},
      {"standard input is readable and at its end", "cat && printf eof", {}, "eof", "", 0},
      {"each argument is one word, no shell in between",
       R"(printf '[%s]' "$@")",
       {"a b", "'q'", "", "*", "$HOME", "x;y"},
       "[a b]['q'][][*][$HOME][x;y]",
       "",
       0},
      {"a child left behind holding standard output is waited for",
       "(sleep 1; printf late; printf bye >&2) & printf early",
       {},
       "earlylate",
       "bye",
       0},
      {"an interrupted read is read again",
       "printf out; printf err >&2",
       {},
       "out",
       "err",
       0,
       ReadFault::Interrupt},
      {"a read error on standard output is an error",
       "printf '%s' \"$1\"",
       {std::string(kLostOnRead)},
       "",
       "",
       0,
       ReadFault::Lose,
       "error running command: read: input/output error"},
      {"a read error on standard error is an error",
       "printf out; printf '%s' \"$1\" >&2",
       {std::string(kLostOnRead)},
       "",
       "",
       0,
       ReadFault::Lose,
       "error running command: read: input/output error"},
      {"a read error is no error for a program that ended unsuccessfully",
       "printf '%s' \"$1\"; exit 3",
       {std::string(kLostOnRead)},
       "",
       "",
       3,
       ReadFault::Lose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string script = Script("prog", c.body);
    plantedReadFault = c.fault;
    auto [res, err] = Run(script, c.args);
    plantedReadFault = ReadFault::None;
    if (!c.error.empty()) {
      EXPECT_EQ(err.Message(), c.error);
      ExpectZeroRecord(res);
      continue;
    }
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(res.Stdout, c.out);
    EXPECT_EQ(res.Stderr, c.err);
    EXPECT_EQ(res.ExitCode, c.code);
  }
}

TEST_F(SystemRunnerTest, DrainsBothStreamsWhileTheProgramRuns) {
  // A megabyte on standard error before anything on standard output: reading the streams one
  // after the other would leave the program blocked on a full pipe.
  constexpr size_t kErrSize = size_t{1} << 20, kOutSize = size_t{64} << 20;
  std::string script =
      Script("big", "yes e | head -c " + std::to_string(kErrSize) +
                        " >&2; yes 0123456789abcdef | head -c " + std::to_string(kOutSize));
  auto [res, err] = Run(script);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(res.ExitCode, 0);

  std::string out, line = "0123456789abcdef\n";
  out.reserve(kOutSize + line.size());
  while (out.size() < kOutSize) out += line;
  out.resize(kOutSize);
  std::string errText;
  while (errText.size() < kErrSize) errText += "e\n";
  ASSERT_EQ(res.Stdout.size(), kOutSize);
  EXPECT_TRUE(res.Stdout == out);
  EXPECT_TRUE(res.Stderr == errText) << res.Stderr.size();
}

TEST_F(SystemRunnerTest, HoldsALargeOutputOnlyOnce) {
  // Log queries write hundreds of megabytes: a buffer that grows by copying holds its old and new
  // copy at once, up to twice the output.
#if defined(__SANITIZE_ADDRESS__)  // GCC's sign; clang's is __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer keeps memory of its own for what the program allocates";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer keeps memory of its own for what the program allocates";
#endif
#endif
  constexpr long kSize = long{96} << 20;
#if defined(__APPLE__)
  constexpr long kMaxRssPerKiB = 1024;  // macOS counts the peak in bytes
#else
  constexpr long kMaxRssPerKiB = 1;  // Linux in kibibytes
#endif
  const std::string script = Script("large", "head -c " + std::to_string(kSize) + " /dev/zero");
  // Measured in a child process, whose peak memory is its own.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A text that grows by copying peaks at twice the last room it outgrew, and where that room
    // lies depends on the sizes of the first reads: three runs make a copy's peak plain in any.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    bool whole = true;
    for (int run = 0; run < 3; ++run) {
      auto [res, err] = Run(script);
      whole = whole && !err && static_cast<long>(res.Stdout.size()) == kSize;
    }
    getrusage(RUSAGE_SELF, &after);
    const long grownKiB = whole ? (after.ru_maxrss - before.ru_maxrss) / kMaxRssPerKiB : -1;
    _exit(write(report[1], &grownKiB, sizeof grownKiB) == sizeof grownKiB ? 0 : 1);
  }
  close(report[1]);
  long grownKiB = -2;
  const ssize_t got = read(report[0], &grownKiB, sizeof grownKiB);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof grownKiB));
  EXPECT_GE(grownKiB * 1024, kSize);
  EXPECT_LE(grownKiB * 1024, kSize + (long{8} << 20));  // the pipes, the program's own memory
}

TEST_F(SystemRunnerTest, FindsABareNameOnTheSearchPath) {
  Script("a/both", "printf a");
  Script("b/both", "printf b");
  Script("a/noexec", "printf a", 0644);
  Script("b/noexec", "printf b");
  fs::create_directories(dir_ + "/a/folder");
  Script("b/folder", "printf b");
  fs::create_symlink(dir_ + "/a/missing", dir_ + "/a/dangling");
  Script("b/dangling", "printf b");
  fs::create_symlink(dir_ + "/b/both", dir_ + "/a/linked");
  Script("c/here", "printf c");
  // An execute bit of one class each; root runs them all, anyone else only the first.
  Script("a/owner", "printf a", 0744);
  Script("a/group", "printf a", 0654);
  Script("a/others", "printf a", 0645);
  Script("a/setuid", "printf a", 04644);  // the set-user-ID bit is no execute bit
  for (const char* name : {"owner", "group", "others", "setuid"}) {
    Script(std::string("b/") + name, "printf b");
  }

  const std::string a = dir_ + "/a", b = dir_ + "/b";
  const bool root = geteuid() == 0;
  struct Case {
    std::optional<std::string> path;
    std::string name;
    std::string out;  // empty: not found
  } cases[] = {
      {a + ":" + b, "both", "a"},
      {b + ":" + a, "both", "b"},
      {a + ":" + b, "noexec", "b"},
      {a + ":" + b, "folder", "b"},
      {a + ":" + b, "dangling", "b"},
      {a, "linked", "b"},
      {"/nonexistent::" + b, "here", "c"},  // an empty entry is the current folder
      {a + ":", "here", "c"},
      {a + ":" + b, "here", ""},
      {a, "noexec", ""},
      {a, "folder", ""},
      {"", "here", ""},
      {std::nullopt, "here", ""},
      {a + ":" + b, "", ""},
      // Any execute bit makes a candidate; the program then runs as the system lets it.
      {a + ":" + b, "owner", "a"},
      {a + ":" + b, "group", root ? "a" : "!" + a + "/group"},
      {a + ":" + b, "others", root ? "a" : "!" + a + "/others"},
      {a + ":" + b, "setuid", "b"},
  };
  {
    ScopedCwd cwd(dir_ + "/c");
    for (const Case& c : cases) {
      SCOPED_TRACE("PATH=" + c.path.value_or("(unset)") + " name=" + c.name);
      ScopedEnv path("PATH", c.path);
      auto [res, err] = Run(c.name);
      if (c.out.empty()) {
        EXPECT_EQ(err.Message(), "error running command: exec: \"" + c.name +
                                     "\": executable file not found in $PATH");
        ExpectZeroRecord(res);
      } else if (c.out[0] == '!') {  // found there, but not to be run by this user
        EXPECT_EQ(err.Message(),
                  "error running command: fork/exec " + c.out.substr(1) + ": permission denied");
      } else {
        ASSERT_FALSE(err) << err.Message();
        EXPECT_EQ(res.Stdout, c.out);
      }
    }
  }

  // Argument zero is the name as given, not the path it was found at.
  fs::create_symlink(KELVARIN_TEST_BINARY, b + "/kelself");
  ScopedEnv path("PATH", b + ":" + getenv("PATH"));
  ScopedEnv report(kReportStart, "1");
  auto [res, err] = Run("kelself");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(res.Stdout, cleanStart("kelself"));
}

TEST_F(SystemRunnerTest, AProgramThatCannotStartIsAnErrorWithTheZeroRecord) {
  const std::string plain = Script("plain", "printf ran", 0644);
  const std::string garbage = WriteFile("garbage", "\x01\x02 not a program\n", 0755);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string message;
    // When not -1, how many descriptors the tool may still open (withDescriptorsLeft).
    int descriptorsLeft = -1;
  } cases[] = {
      {"/nonexistent/x", {}, "fork/exec /nonexistent/x: no such file or directory"},
      {plain, {}, "fork/exec " + plain + ": permission denied"},
      {dir_, {}, "fork/exec " + dir_ + ": permission denied"},
      {garbage, {}, "fork/exec " + garbage + ": exec format error"},
      {plain + "/x", {}, "fork/exec " + plain + "/x: not a directory"},
      // A NUL byte in the program's name or in an argument: nothing that would run could be
      // what was named.
      {"/bin/sh", {"-c", std::string("printf ran\0x", 11)}, "fork/exec /bin/sh: invalid argument"},
      // No descriptor left for the output pipes, which the runner makes before anything else.
      {"/bin/sh", {"-c", "printf ran"}, "pipe: too many open files", 0},
      {std::string("/bin/sh\0x", 9),
       {"-c", "printf ran"},
       "fork/exec " + std::string("/bin/sh\0x", 9) + ": invalid argument"},
      {std::string("sh\0x", 4),
       {"-c", "printf ran"},
       "exec: \"sh\\x00x\": executable file not found in $PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [res, err] =
        c.descriptorsLeft >= 0
            ? withDescriptorsLeft(c.descriptorsLeft, [&] { return Run(c.name, c.args); })
            : Run(c.name, c.args);
    EXPECT_EQ(err.Message(), "error running command: " + c.message);
    ExpectZeroRecord(res);
  }
}

// The child opens /dev/null for its standard input itself; the tool holds no descriptor for it.
// With room for the two pipes (four descriptors) and none more, the tool still starts the program:
// glibc's posix_spawn closes the child's descriptor 0 before it opens /dev/null in its place, so
// the program runs; macOS's kernel opens /dev/null first, in a copy of the tool's full table of
// descriptors, and posix_spawn fails with that open's error number (xnu bsd/kern/kern_exec.c,
// exec_handle_file_actions: open1, then dup2 to the descriptor asked for).
TEST_F(SystemRunnerTest, TheChildOpensItsOwnStandardInput) {
  auto [res, err] = withDescriptorsLeft(4, [&] {
    return Run("/bin/sh", {"-c", "cat; printf ran"});
  });
#ifdef __APPLE__
  EXPECT_EQ(err.Message(), "error running command: fork/exec /bin/sh: too many open files");
  ExpectZeroRecord(res);
#else
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(res.Stdout, "ran");
  EXPECT_EQ(res.ExitCode, 0);
#endif
}

TEST_F(SystemRunnerTest, WorksWhenTheToolWasStartedWithoutStandardStreams) {
  // The pipes and /dev/null then take descriptors 0 to 2 in the tool; the program must still get
  // each in its place.
  const std::string report = dir_ + "/report";
  ScopedEnv reportStart(kReportStart, "1");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(0);
    close(1);
    close(2);
    auto [res, err] = Run(KELVARIN_TEST_BINARY);
    std::ofstream(report) << err.Message() << "|" << res.Stdout << "|" << res.Stderr;
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(ReadFile(report).value, "|" + cleanStart(KELVARIN_TEST_BINARY) + "|stderr");
}

TEST_F(SystemRunnerTest, ACancelledContextStartsNothing) {
  const std::string marker = dir_ + "/ran";
  ctx_.Cancel();
  auto [res, err] = Run(Script("prog", "touch " + marker));
  EXPECT_EQ(err.Message(), "error running command: context canceled");
  ExpectZeroRecord(res);
  EXPECT_FALSE(fs::exists(marker));
}

// A context whose wake-up pipe could not be made, for lack of descriptors: only Cancelled() then
// tells, which the runner looks at between polls.
std::unique_ptr<Context> contextWithoutWakePipe() {
  return withDescriptorsLeft(0, [] { return std::make_unique<Context>(); });
}

// Cancels ctx after delay, from another thread, while the runner waits on the program.
Result<CommandResult> runCancelledAfter(const SystemRunner& runner, Context& ctx,
                                        const std::string& script,
                                        std::chrono::milliseconds delay) {
  std::thread canceller([&ctx, delay] {
    std::this_thread::sleep_for(delay);
    ctx.Cancel();
  });
  auto result = runner.Run(ctx, script, {});
  canceller.join();
  return result;
}

TEST_F(SystemRunnerTest, CancellingTheContextKillsTheRunningProgram) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    std::string body;
    milliseconds delay;
    std::string out;
  } cases[] = {
      {"a program that writes", "printf partial; exec sleep 30", milliseconds(200), "partial"},
      {"a program that closed its output", "exec >&- 2>&-; exec sleep 30", milliseconds(300), ""},
      // A program that ignores the polite request to end (as a shell's `trap '' TERM` does,
      // which sleep inherits): only SIGKILL ends it.
      {"a program that ignores SIGTERM", "trap '' TERM INT HUP; printf trapped; exec sleep 30",
       milliseconds(200), "trapped"},
  };
  for (const Case& c : cases) {
    const std::string script = Script("prog", c.body);
    Context withWakePipe;
    const auto withoutWakePipe = contextWithoutWakePipe();
    ASSERT_EQ(withoutWakePipe->WakeFd(), -1);
    for (Context* ctx : {&withWakePipe, withoutWakePipe.get()}) {
      SCOPED_TRACE(std::string(c.what) + (ctx->WakeFd() < 0 ? ", no wake-up pipe" : ""));
      const auto start = std::chrono::steady_clock::now();
      auto [res, err] = runCancelledAfter(runner_, *ctx, script, c.delay);
      ASSERT_FALSE(err) << err.Message();
      EXPECT_EQ(res.ExitCode, -1);
      EXPECT_EQ(res.Stdout, c.out);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
  }
}

// A failure while the program runs ends the run with that failure, and ends the program too,
// even one that ignores the polite request to end. Here the poll after the program's first
// output fails, once the program has set itself to ignore it.
TEST_F(SystemRunnerTest, AFailureWhileTheProgramRunsEndsIt) {
  const std::string script = Script("prog", "trap '' TERM INT HUP; printf started; exec sleep 30");
  const auto start = std::chrono::steady_clock::now();
  pollFault = ENOMEM;
  pollsBeforeFault = 1;
  auto [res, err] = Run(script);
  pollFault = 0;
  EXPECT_EQ(err.Message(), "error running command: poll: cannot allocate memory");
  ExpectZeroRecord(res);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(SystemRunnerTest, TheProgramStartsWithOnlyTheStandardStreamsAndDefaultSignals) {
  // Whatever the tool holds or has set for itself stays with the tool: here its own standard
  // input is a pipe, which the program must not get in place of /dev/null.
  const int leaked = open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(leaked, 0);
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const int savedInput = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ASSERT_EQ(dup2(input[0], STDIN_FILENO), STDIN_FILENO);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &oldMask), 0);
  auto oldPipe = signal(SIGPIPE, SIG_IGN);
  auto oldTerm = signal(SIGTERM, SIG_IGN);  // as whoever started the tool may have left it

  auto [res, err] = [&] {
    ScopedEnv report(kReportStart, "1");
    return Run(KELVARIN_TEST_BINARY);
  }();

  signal(SIGTERM, oldTerm);
  signal(SIGPIPE, oldPipe);
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  if (savedInput >= 0) {
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
  } else {
    close(STDIN_FILENO);  // the test program was started without one
  }
  close(input[0]);
  close(input[1]);
  close(leaked);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(res.Stdout, cleanStart(KELVARIN_TEST_BINARY));
}

}  // namespace
}  // namespace kelvarin
