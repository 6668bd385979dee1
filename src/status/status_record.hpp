// StatusRecord: the account of the last heal, kept for the fleet's tools to read, with the history
// of the heals before it; NextStatusRecord: the record after one heal, made from the record before
// it, the heal's own account and its clock readings, and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "doctor/doctor.hpp"

namespace kelvarin {

// Each field stands in the file under its own name. An empty optional or list is a key the file
// lacks: a value that is unknown or a thing that never happened, never an empty value. The dates a
// heal sets are whole seconds; the file holds every date as a whole second in UTC.
struct StatusRecord {
  std::optional<std::string> Version;  // the tool's
  std::optional<std::string> Mode;     // "heal" or "force-heal"
  std::optional<Time> LastRunStart;
  std::optional<Time> LastRunEnd;
  std::optional<std::int64_t> LastExitStatus;
  std::optional<std::string> LastError;   // what the heal logged after "error healing: "
  std::optional<Time> LastSuccessfulRun;  // LastRunEnd of the latest heal that exited with 0
  // The four facts, when the heal diagnosed them.
  std::optional<bool> MDMEnrolled;
  std::optional<bool> MDMIdentityError;
  std::optional<bool> MDMClientStuck;
  std::optional<bool> MDMSoftwareUpdatesStuck;
  // Whether the heal kickstarted each daemon.
  std::optional<bool> MDMClientRestarted;
  std::optional<bool> SoftwareUpdateDaemonRestarted;
  // The last kickstarts as the state file holds them after the heal.
  std::optional<Time> LastMDMKickstart;
  std::optional<Time> LastSoftwareUpdateDaemonKickstart;
  // For each of three facts, the series of diagnosing heals that found it true, unbroken up to
  // the last one that diagnosed: the start of its first heal, and how many heals it holds (0 while
  // the fact is false).
  std::optional<Time> MDMIdentityErrorSince;
  std::optional<std::int64_t> MDMIdentityErrorRuns;
  std::optional<Time> MDMClientStuckSince;
  std::optional<std::int64_t> MDMClientStuckRuns;
  std::optional<Time> MDMSoftwareUpdatesStuckSince;
  std::optional<std::int64_t> MDMSoftwareUpdatesStuckRuns;
  // The kickstarts that heals made in the 30 days before LastRunEnd, oldest first.
  std::vector<Time> MDMKickstarts;
  std::vector<Time> SoftwareUpdateDaemonKickstarts;
  // For the latest MDM kickstart: whether the first diagnosing heal after it found the client no
  // longer stuck.
  std::optional<bool> MDMClientRecoveredAfterKickstart;
  // "created", or the reason a capture the heal asked for was not made.
  std::optional<std::string> CaptureResult;
  std::optional<Time> LastCapture;  // when the latest capture was made
};

// One heal as the record tells it.
struct HealRun {
  std::string Version;
  bool ForceHeal = false;
  // The clock when the heal began, and when it had printed its report or logged its error.
  Time Start;
  Time End;
  int ExitStatus = 0;
  // What the heal logged after "error healing: "; nothing when it logged no such line.
  std::optional<std::string> Error;
  HealAccount Account;  // what the doctor learned and did
};

// A heal's kickstarts stay in the record's lists for this many seconds (30 days) before its end.
inline constexpr std::int64_t kKickstartWindowSeconds = std::int64_t{30} * 86400;
// A list keeps at most this many kickstarts, the newest: daily kickstarts put 30 in it, heals
// forced every hour 720, and only heals forced more often than every 43 minutes would reach it.
inline constexpr std::size_t kMaxListedKickstarts = 1000;

// The record after run, from the one before it (a record without any key when there was none or it
// was set aside). Every date of the record before that lies after run's start (the clock went
// back) counts as absent, and every other key of it as it stands.
//
// What comes from run: Version, Mode, the run's times and exit status, LastError, the four facts
// when run diagnosed them, the two restarts, the last kickstarts when run loaded the state file,
// CaptureResult. What the history gives:
//   - LastSuccessfulRun, the last kickstarts (when run did not load the state file) and
//     LastCapture are carried over unless run sets them;
//   - a series grows by one with a diagnosing heal that finds its fact true, and starts anew with
//     it (Since the heal's start, 1) when the record before holds no series to continue; a
//     diagnosing heal that finds the fact false ends it (no Since, 0); a heal that diagnosed
//     nothing carries Since and Runs over as they stood;
//   - the kickstart lists lose what lies more than 30 days before run's end and gain run's own
//     kickstarts, oldest first;
//   - MDMClientRecoveredAfterKickstart is absent while there is no MDM kickstart, and after a
//     heal that made one. A diagnosing heal decides it (true when it finds the client not stuck)
//     when, as far as the record before tells, it is the first to diagnose since the latest
//     kickstart: that record's heal made the kickstart, or diagnosed nothing and left it
//     undecided, or that record does not know the kickstart. Otherwise it is carried over. A
//     history that starts anew decides nothing about a kickstart made before it.
StatusRecord NextStatusRecord(const StatusRecord& before, const HealRun& run);

}  // namespace kelvarin
