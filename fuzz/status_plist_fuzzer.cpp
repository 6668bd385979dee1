// Feeds arbitrary bytes to the status record's reader, as the record that an earlier heal left, or
// whatever stands in its place, comes from the disk. Any crash, hang, sanitizer report or runaway
// memory use is a fault of the reader. Whatever it reads can be written again and reads back the
// same, and so can the record that the next heal makes from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "status/fs_status/status_plist.hpp"
#include "status/status_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvarin;
  auto [read, err] =
      DecodeStatusRecord(std::string_view(reinterpret_cast<const char*>(data), size));
  if (err) {
    // Every failure carries a message.
    if (err.Message().empty()) __builtin_trap();
    return 0;
  }
  auto [written, writeErr] = EncodeStatusRecord(read.Record);
  if (writeErr) __builtin_trap();
  auto [again, againErr] = DecodeStatusRecord(written);
  if (againErr || !again.WrongTypes.empty()) __builtin_trap();
  if (EncodeStatusRecord(again.Record).value != written) __builtin_trap();

  HealRun run;
  run.Version = "25";
  run.Start = Time::FromUnix(1797563311, 250'000'000, Zone::Local());
  run.End = Time::FromUnix(1797563371, 0, Zone::Local());
  run.Account.Diagnosed = DiagnosticResults{true, false, true, false};
  run.Account.StateAfter = State{};
  run.Account.MDMKickstart = run.End;
  if (EncodeStatusRecord(NextStatusRecord(read.Record, run)).err) __builtin_trap();
  return 0;
}
