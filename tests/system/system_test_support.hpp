// What the system tests share: the fixture that runs the binary in a simulated Mac (and skips,
// saying why, where none can be built), the calls every diagnosis makes, and the check of the
// tool's log lines on standard error and in the system log.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim_mac.hpp"
#include "worlds.hpp"

namespace kelvarin::sim {

// Readable values in failure messages.
void PrintTo(const Call& call, std::ostream* out);
void PrintTo(const File& file, std::ostream* out);
void PrintTo(const SysLogMessage& message, std::ostream* out);

// The calls of one diagnosis, in the order the tool makes them.
Call EnrollmentCheck();
Call ClientQuery();
Call IdentityQuery();
Call UpdatesQuery();

// A parameterised test whose cases run the binary in a simulated Mac.
template <class Case>
class SimulatedMacTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (auto reason = UnavailableReason()) GTEST_SKIP() << "simulated Mac unavailable: " << *reason;
  }
};

// Runs the binary with `args` in `world`; a failure of the simulation fails the test.
Outcome RunTool(const World& world, const std::vector<std::string>& args,
                const std::string& argv0 = "mdm-kelvarin");
// Runs `program`, a path in the Mac (such as a script the test put there), with `args`, in
// `world`; the tool stands at the world's toolPath.
Outcome RunProgram(const World& world, const std::string& program,
                   const std::vector<std::string>& args);

// Expected texts may hold two placeholders for clock readings that the tool takes during the
// run, each matching only a second of the run in the world's zone:
//   {now}    the log form, "2024-03-05 14:07:09.123456 +0100 CET m=+0.012345678"
//   {stamp}  the state file's form, "2024-03-05T14:07:09.123456+01:00"
inline constexpr const char* kNow = "{now}";
inline constexpr const char* kStamp = "{stamp}";

// `actual` is `expected` with its placeholders filled by clock readings of the run.
::testing::AssertionResult MatchesRun(const std::string& actual, const std::string& expected,
                                      const Outcome& outcome, const World& world);

// The tool logged exactly `messages`, in order: each on standard error as one line with the
// local date and time of the run in the world's zone ("YYYY/MM/DD HH:MM:SS "), and each as a
// system-log message at notice priority in the user facility (<13>); the system log then holds
// `report` when it is not empty, and nothing more.
::testing::AssertionResult LoggedExactly(const Outcome& outcome, const World& world,
                                         const std::vector<std::string>& messages,
                                         const std::string& report);

// The tool's folder holds exactly `files`, in any order (paths, kinds, modes, and bytes with
// placeholders).
::testing::AssertionResult FilesAre(const Outcome& outcome, const World& world,
                                    std::vector<File> files);

// Times as the tool writes them, for a second `t` in the zone `tz`: the log and report form
// ("2024-03-05 14:07:09 +0100 CET") and the state file's ("2024-03-05T14:07:09+01:00").
std::string TimeText(std::time_t t, const std::string& tz);
std::string Rfc3339(std::time_t t, const std::string& tz);

// A case's name for the test list: letters and digits of `text`, the rest as "_".
std::string CaseName(const std::string& text);

}  // namespace kelvarin::sim
