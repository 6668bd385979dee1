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

// The tool logged exactly `messages`, in order: each on standard error as one line with the
// local date and time of the run in the world's zone ("YYYY/MM/DD HH:MM:SS "), and each as a
// system-log message at notice priority in the user facility (<13>); the system log then holds
// `report` when it is not empty, and nothing more.
::testing::AssertionResult LoggedExactly(const Outcome& outcome, const World& world,
                                         const std::vector<std::string>& messages,
                                         const std::string& report);

// A case's name for the test list: letters and digits of `text`, the rest as "_".
std::string CaseName(const std::string& text);

}  // namespace kelvarin::sim
