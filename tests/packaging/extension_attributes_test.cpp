// The extension attributes as the build configures them, each run with /bin/sh against a stand-in
// for the program that hands them the diagnose report (inventory-report), which prints a given
// report and ends with a given status: each prints its own fact's value, and "error" for every
// answer it cannot trust.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/context.hpp"
#include "command_runner/system_runner/system_runner.hpp"
#include "fs/file_system.hpp"
#include "support/temp_dir.hpp"

namespace kelvarin {
namespace {

// A report of the diagnosis with the three charted facts.
std::string report(bool identityError, bool clientStuck, bool updatesStuck) {
  auto word = [](bool value) { return std::string(value ? "true" : "false"); };
  return "MDMEnrolled: true\nMDMIdentityError: " + word(identityError) +
         "\nMDMClientStuck: " + word(clientStuck) +
         "\nMDMSoftwareUpdatesStuck: " + word(updatesStuck) + "\n";
}

class ExtensionAttributes : public ::testing::Test {
 protected:
  // Runs the extension attribute of `fact` with inventory-report replaced by `reporter`; expects
  // it to print nothing but `<result>VALUE</result>` and end with status 0, and returns VALUE.
  std::string Answer(const std::string& fact, const std::string& reporter) {
    auto [script, readErr] =
        ReadFile(std::string(KELVARIN_EXTENSION_ATTRIBUTES_DIR) + "/" + fact + ".sh");
    if (readErr) {
      ADD_FAILURE() << readErr.Message();
      return {};
    }
    const std::string reporterLine = std::string("reporter='") + KELVARIN_INVENTORY_REPORT + "'\n";
    const std::size_t at = script.find(reporterLine);
    if (at == std::string::npos) {
      ADD_FAILURE() << fact << ".sh names no " << KELVARIN_INVENTORY_REPORT;
      return {};
    }
    script.replace(at, reporterLine.size(), "reporter='" + reporter + "'\n");
    dir_.WriteFile(fact + ".sh", script);

    auto [run, err] = SystemRunner().Run(ctx_, "/bin/sh", {dir_.Path(fact + ".sh")});
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(run.ExitCode, 0) << fact;
    EXPECT_EQ(run.Stderr, "") << fact;
    const std::string open = "<result>", close = "</result>\n";
    if (run.Stdout.rfind(open, 0) != 0 || run.Stdout.size() < open.size() + close.size() ||
        run.Stdout.compare(run.Stdout.size() - close.size(), close.size(), close) != 0) {
      ADD_FAILURE() << fact << " printed " << ::testing::PrintToString(run.Stdout);
      return {};
    }
    return run.Stdout.substr(open.size(), run.Stdout.size() - open.size() - close.size());
  }

  // A stand-in for inventory-report: answers a call without arguments with `out` on standard
  // output, a log line on standard error and `status`.
  std::string Reporter(const std::string& out, int status) {
    dir_.WriteFile("out", out);
    dir_.WriteFile("inventory-report",
                   "#!/bin/sh\n"
                   "[ \"$#\" -eq 0 ] || exit 99\n"
                   "cat '" +
                       dir_.Path("out") +
                       "'\n"
                       "echo '2024/03/05 14:07:09 a log line' >&2\n"
                       "exit " +
                       std::to_string(status) + "\n");
    ::chmod(dir_.Path("inventory-report").c_str(), 0755);
    return dir_.Path("inventory-report");
  }

  const Context ctx_;
  testing::TempDir dir_;
};

struct Case {
  std::string name;
  std::string out;
  int status;
  // The answers of MDMIdentityError, MDMClientStuck and MDMSoftwareUpdatesStuck.
  std::string identityError, clientStuck, updatesStuck;
};

// Cases show by name in failure messages.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ExtensionAttributeAnswers : public ExtensionAttributes,
                                  public ::testing::WithParamInterface<Case> {};

TEST_P(ExtensionAttributeAnswers, EachPrintsItsFactOrError) {
  const Case& c = GetParam();
  const std::string reporter = Reporter(c.out, c.status);
  EXPECT_EQ(Answer("MDMIdentityError", reporter), c.identityError);
  EXPECT_EQ(Answer("MDMClientStuck", reporter), c.clientStuck);
  EXPECT_EQ(Answer("MDMSoftwareUpdatesStuck", reporter), c.updatesStuck);
}

const Case kCases[] = {
    {"Healthy", report(false, false, false), 0, "false", "false", "false"},
    {"EachReadsItsOwnLine", report(true, false, true), 0, "true", "false", "true"},
    {"EachReadsItsOwnLineTheOtherWay", report(false, true, false), 0, "false", "true", "false"},
    {"FailedDiagnosis", report(true, true, true), 1, "error", "error", "error"},
    {"NoReport", "", 0, "error", "error", "error"},
    {"OnlyLinesThatAlmostMatch",
     "MDMIdentityError:true\nXMDMClientStuck: true\nMDMClientStuck: true \n"
     "MDMSoftwareUpdatesStuck: yes\n",
     0, "error", "error", "error"},
    {"ReportWithoutFinalNewline", "MDMClientStuck: true", 0, "error", "true", "error"},
};

INSTANTIATE_TEST_SUITE_P(Reports, ExtensionAttributeAnswers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(ExtensionAttributes, MissingReporterIsError) {
  EXPECT_EQ(Answer("MDMClientStuck", dir_.Path("no-such-program")), "error");
}

}  // namespace
}  // namespace kelvarin
