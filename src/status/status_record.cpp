#include "status/status_record.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace kelvarin {

namespace {

// A time as the record holds it: its second, in UTC.
Time second(const Time& time) { return Time::FromUnix(time.UnixSeconds(), 0, Zone::UTC()); }

std::optional<Time> secondOrNever(const Time& time) {
  if (time.IsZero()) return std::nullopt;
  return second(time);
}

bool sameSecond(const std::optional<Time>& a, const std::optional<Time>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->UnixSeconds() == b->UnixSeconds();
}

// The record with every date after start taken out: the clock has gone back since it was made.
StatusRecord withoutDatesAfter(StatusRecord record, const Time& start) {
  const auto after = [&](const Time& date) { return date.UnixSeconds() > start.UnixSeconds(); };
  for (std::optional<Time> StatusRecord::*date :
       {&StatusRecord::LastRunStart, &StatusRecord::LastRunEnd, &StatusRecord::LastSuccessfulRun,
        &StatusRecord::LastMDMKickstart, &StatusRecord::LastSoftwareUpdateDaemonKickstart,
        &StatusRecord::MDMIdentityErrorSince, &StatusRecord::MDMClientStuckSince,
        &StatusRecord::MDMSoftwareUpdatesStuckSince, &StatusRecord::LastCapture}) {
    if (record.*date && after(*(record.*date))) (record.*date).reset();
  }
  for (std::vector<Time> StatusRecord::*list :
       {&StatusRecord::MDMKickstarts, &StatusRecord::SoftwareUpdateDaemonKickstarts}) {
    std::erase_if(record.*list, after);
  }
  return record;
}

struct Series {
  bool DiagnosticResults::*fact;
  std::optional<Time> StatusRecord::*since;
  std::optional<std::int64_t> StatusRecord::*runs;
};
constexpr Series kSeries[] = {
    {&DiagnosticResults::IsMDMIdentityError, &StatusRecord::MDMIdentityErrorSince,
     &StatusRecord::MDMIdentityErrorRuns},
    {&DiagnosticResults::IsMDMClientStuck, &StatusRecord::MDMClientStuckSince,
     &StatusRecord::MDMClientStuckRuns},
    {&DiagnosticResults::IsMDMSoftwareUpdatesStuck, &StatusRecord::MDMSoftwareUpdatesStuckSince,
     &StatusRecord::MDMSoftwareUpdatesStuckRuns},
};

void continueSeries(const Series& series, const StatusRecord& previous, const HealRun& run,
                    StatusRecord& next) {
  const std::optional<Time>& since = previous.*series.since;
  std::optional<std::int64_t> runs = previous.*series.runs;
  if (runs && *runs < 0) runs.reset();
  if (!run.Account.Diagnosed) {
    next.*series.since = since;
    next.*series.runs = runs;
    return;
  }
  if (!((*run.Account.Diagnosed).*series.fact)) {
    next.*series.runs = 0;
    return;
  }
  if (since && runs && *runs > 0) {
    next.*series.since = since;
    next.*series.runs = *runs == std::numeric_limits<std::int64_t>::max() ? *runs : *runs + 1;
    return;
  }
  next.*series.since = second(run.Start);
  next.*series.runs = 1;
}

// The kickstarts of the list before that lie within the 30 days before end, with this heal's
// own, oldest first; at most kMaxListedKickstarts of the newest.
std::vector<Time> kickstartsWithin(std::vector<Time> list, const Time& kickstart, const Time& end) {
  std::erase_if(list, [&](const Time& date) {
    return end.UnixSeconds() - date.UnixSeconds() > kKickstartWindowSeconds;
  });
  if (!kickstart.IsZero()) list.push_back(second(kickstart));
  std::stable_sort(list.begin(), list.end(),
                   [](const Time& a, const Time& b) { return a.UnixSeconds() < b.UnixSeconds(); });
  if (list.size() > kMaxListedKickstarts) {
    list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kMaxListedKickstarts));
  }
  return list;
}

std::optional<bool> recoveredAfterKickstart(const StatusRecord& previous, const HealRun& run,
                                            const StatusRecord& next) {
  if (!next.LastMDMKickstart || next.MDMClientRestarted == true) return std::nullopt;
  const std::optional<DiagnosticResults>& diagnosed = run.Account.Diagnosed;
  const std::optional<bool> decided =
      diagnosed ? std::optional<bool>(!diagnosed->IsMDMClientStuck) : std::nullopt;
  const bool recorded = previous.LastRunStart.has_value();
  if (recorded && !sameSecond(previous.LastMDMKickstart, next.LastMDMKickstart)) return decided;
  const bool undecided = recorded && !previous.MDMClientRecoveredAfterKickstart &&
                         (previous.MDMClientRestarted == true || !previous.MDMClientStuck);
  if (undecided && decided) return decided;
  return previous.MDMClientRecoveredAfterKickstart;
}

std::optional<std::string> unlessEmpty(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace

StatusRecord NextStatusRecord(const StatusRecord& before, const HealRun& run) {
  const StatusRecord previous = withoutDatesAfter(before, run.Start);
  const HealAccount& account = run.Account;
  StatusRecord next;

  next.Version = unlessEmpty(run.Version);
  next.Mode = run.ForceHeal ? "force-heal" : "heal";
  next.LastRunStart = second(run.Start);
  next.LastRunEnd = second(run.End);
  next.LastExitStatus = run.ExitStatus;
  next.LastError = unlessEmpty(run.Error);
  next.LastSuccessfulRun = run.ExitStatus == 0 ? next.LastRunEnd : previous.LastSuccessfulRun;

  if (account.Diagnosed) {
    next.MDMEnrolled = account.Diagnosed->IsMDMEnrolled;
    next.MDMIdentityError = account.Diagnosed->IsMDMIdentityError;
    next.MDMClientStuck = account.Diagnosed->IsMDMClientStuck;
    next.MDMSoftwareUpdatesStuck = account.Diagnosed->IsMDMSoftwareUpdatesStuck;
  }
  next.MDMClientRestarted = !account.MDMKickstart.IsZero();
  next.SoftwareUpdateDaemonRestarted = !account.SoftwareUpdateKickstart.IsZero();

  if (account.StateAfter) {
    next.LastMDMKickstart = secondOrNever(account.StateAfter->LastMDMKickstart);
    next.LastSoftwareUpdateDaemonKickstart =
        secondOrNever(account.StateAfter->LastSoftwareUpdateKickstart);
  } else {
    next.LastMDMKickstart = previous.LastMDMKickstart;
    next.LastSoftwareUpdateDaemonKickstart = previous.LastSoftwareUpdateDaemonKickstart;
  }

  for (const Series& series : kSeries) continueSeries(series, previous, run, next);

  next.MDMKickstarts = kickstartsWithin(previous.MDMKickstarts, account.MDMKickstart, run.End);
  next.SoftwareUpdateDaemonKickstarts = kickstartsWithin(previous.SoftwareUpdateDaemonKickstarts,
                                                         account.SoftwareUpdateKickstart, run.End);
  next.MDMClientRecoveredAfterKickstart = recoveredAfterKickstart(previous, run, next);

  next.CaptureResult = unlessEmpty(account.CaptureResult);
  next.LastCapture =
      account.CaptureTime.IsZero() ? previous.LastCapture : second(account.CaptureTime);
  return next;
}

}  // namespace kelvarin
