#include "cli/diagnose_mode.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fakes/log_capture.hpp"
#include "fakes/output_capture.hpp"

namespace kelvarin {
namespace {

using testing::LogCapture;
using testing::OutputCapture;

struct AnsweringDiagnostics final : Diagnostics {
  Result<DiagnosticResults> answer;
  Result<DiagnosticResults> Diagnose(const Context&) const override { return answer; }
};

TEST(Diagnose, PrintsTheReportToStandardOutputAndTheSystemLog) {
  AnsweringDiagnostics diagnostics;
  // Each fact differs from its neighbours, so a swapped line shows.
  diagnostics.answer.value.IsMDMEnrolled = true;
  diagnostics.answer.value.IsMDMIdentityError = false;
  diagnostics.answer.value.IsMDMSoftwareUpdatesStuck = true;
  diagnostics.answer.value.IsMDMClientStuck = false;
  const std::string report =
      "MDMEnrolled: true\nMDMIdentityError: false\nMDMClientStuck: false\n"
      "MDMSoftwareUpdatesStuck: true\n";

  LogCapture log;
  OutputCapture standardOutput(STDOUT_FILENO);
  const Context ctx;
  EXPECT_FALSE(Diagnose(ctx, diagnostics));
  EXPECT_EQ(standardOutput.Text(), report);
  EXPECT_TRUE(log.standardError.empty());
  EXPECT_EQ(log.systemLog, (std::vector<std::pair<int, std::string>>{{5, report}}));
}

TEST(Diagnose, ReturnsTheErrorAndPrintsNothing) {
  AnsweringDiagnostics diagnostics;
  diagnostics.answer.err = Error::New("error checking if device is mdm enrolled: x");
  LogCapture log;
  OutputCapture standardOutput(STDOUT_FILENO);
  const Context ctx;
  const Error err = Diagnose(ctx, diagnostics);
  EXPECT_EQ(err.Message(), "error checking if device is mdm enrolled: x");
  EXPECT_EQ(standardOutput.Text(), "");
  EXPECT_TRUE(log.standardError.empty());
  EXPECT_TRUE(log.systemLog.empty());
}

}  // namespace
}  // namespace kelvarin
