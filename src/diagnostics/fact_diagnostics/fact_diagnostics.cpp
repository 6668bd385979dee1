#include "diagnostics/fact_diagnostics/fact_diagnostics.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/format.hpp"
#include "diagnostics/fact_diagnostics/text_search.hpp"

namespace kelvarin {

namespace {

constexpr std::string_view kProcessingRequest = "Processing server request:";
constexpr std::string_view kResponseOK = "received response, status 200";
constexpr std::string_view kIdentityFailure = "Unable to create MDM identity";
constexpr std::string_view kEnrolled = "MDM enrollment: Yes";
constexpr std::string_view kOSUpdate = "OSUpdate";

const std::string kProfiles = "/usr/bin/profiles";
const std::string kLog = "/usr/bin/log";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// How much of the output the newest-first scan filters at a time.
constexpr std::size_t kScanBlock = std::size_t{1} << 20;

// Where the line that holds position `at` begins.
std::size_t lineStart(std::string_view output, std::size_t at) {
  if (at == 0) return 0;
  const std::size_t newline = output.rfind('\n', at - 1);
  return newline == std::string_view::npos ? 0 : newline + 1;
}

// Walks the marker lines from the newest to the oldest: a line that passes `hit` answers true;
// before that, a successful server response answers false.
//
// The lines come from getFilteredLogs and reverse, taken over whole lines a block at a time from
// the end of the output: the blocks split no line, so together they list the same lines in the
// same order as the reversed filter of the whole output, but the scan reads the older output only
// while no line has answered. On a Mac whose client talks to its server, the answer stands near
// the end of a query that may hold hundreds of megabytes.
template <class Hit>
bool newestFirstScan(std::string_view output, Hit hit) {
  for (std::size_t end = output.size();;) {
    const std::size_t begin = lineStart(output, end > kScanBlock ? end - kScanBlock : 0);
    std::vector<std::string_view> lines = getFilteredLogs(output.substr(begin, end - begin));
    reverse(lines);
    for (std::string_view line : lines) {
      if (hit(line)) return true;
      if (contains(line, kResponseOK)) return false;
    }
    if (begin == 0) return false;
    end = begin;
  }
}

}  // namespace

bool clientStuckIn(std::string_view output) {
  static const TextSearcher responseOK{kResponseOK};
  return !responseOK.In(output);
}

bool identityErrorIn(std::string_view output) {
  return newestFirstScan(output,
                         [](std::string_view line) { return contains(line, kIdentityFailure); });
}

bool updatesStuckIn(std::string_view output) {
  return newestFirstScan(output, [](std::string_view line) {
    return contains(line, kProcessingRequest) && contains(line, kOSUpdate);
  });
}

std::vector<std::string_view> getFilteredLogs(std::string_view output) {
  static const TextSearcher markers{kProcessingRequest, kResponseOK, kIdentityFailure};
  std::vector<std::string_view> kept;
  // Each hit is widened to its whole line and the search goes on after that line, so every byte
  // is searched once and no line is kept twice. No marker holds a newline, so a hit never spans
  // two lines.
  std::size_t from = 0;
  while (true) {
    const std::size_t hit = markers.Find(output, from);
    if (hit == TextSearcher::kNotFound) break;
    // `from` is 0 or the newline that ended the previous kept line, so this stays within the
    // current line.
    const std::size_t newline = output.rfind('\n', hit);
    const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
    std::size_t end = output.find('\n', hit);
    if (end == std::string_view::npos) end = output.size();
    kept.push_back(output.substr(begin, end - begin));
    from = end;
  }
  return kept;
}

void reverse(std::vector<std::string_view>& lines) { std::reverse(lines.begin(), lines.end()); }

Result<DiagnosticResults> FactDiagnostics::Diagnose(const Context& ctx) const {
  auto [enrolled, enrolledErr] = isMDMEnrolled(ctx);
  if (enrolledErr) return Errorf("error checking if device is mdm enrolled: %s", enrolledErr);
  if (!enrolled) return {};

  auto [clientStuck, clientErr] = isMDMClientStuck(ctx);
  if (clientErr) return Errorf("error checking if mdm client is stuck: %s", clientErr);

  auto [identityError, identityErr] = isMDMIdentityError(ctx);
  if (identityErr) return Errorf("error checking for mdm identity error: %s", identityErr);

  auto [updatesStuck, updatesErr] = isMDMUpdatesStuck(ctx);
  if (updatesErr) return Errorf("error checking if mdm updates is stuck: %s", updatesErr);

  DiagnosticResults results;
  results.IsMDMEnrolled = true;
  results.IsMDMIdentityError = identityError;
  results.IsMDMSoftwareUpdatesStuck = updatesStuck;
  results.IsMDMClientStuck = clientStuck;
  return results;
}

Result<bool> FactDiagnostics::isMDMEnrolled(const Context& ctx) const {
  auto [output, err] = RunChecked(commandRunner_, ctx, kProfiles, {"status", "-type", "enrollment"},
                                  {"error running command to check mdm enrollment status: %s",
                                   "error code checking mdm enrolled status[%v]: %s"});
  if (err) return err;
  return contains(output, kEnrolled);
}

Result<bool> FactDiagnostics::isMDMClientStuck(const Context& ctx) const {
  auto [output, err] = RunChecked(commandRunner_, ctx, kLog,
                                  {"show", "--predicate", "process='mdmclient'", "--last", "90m"},
                                  {"error running command to check mdm stuck status: %s",
                                   "error code checking mdm stuck status[%v]: %s"});
  if (err) return err;
  return clientStuckIn(output);
}

Result<bool> FactDiagnostics::isMDMIdentityError(const Context& ctx) const {
  auto [output, err] = RunChecked(
      commandRunner_, ctx, kLog,
      {"show", "--predicate", "process='mdmclient'", "--last", "24h", "--info", "--debug"},
      {"error running command to check mdm identity error: %s",
       "error code checking mdm identity error[%v]: %s"});
  if (err) return err;
  return identityErrorIn(output);
}

Result<bool> FactDiagnostics::isMDMUpdatesStuck(const Context& ctx) const {
  auto [output, err] =
      RunChecked(commandRunner_, ctx, kLog,
                 {"show", "--style", "syslog", "--predicate",
                  "process='mdmclient' or subsystem='com.apple.ManagedClient'", "--last", "48h"},
                 {"error running command to check mdm update status: %s",
                  "error code checking software update stuck status[%v]: %s"});
  if (err) return err;
  return updatesStuckIn(output);
}

}  // namespace kelvarin
