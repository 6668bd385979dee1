// Feeds arbitrary bytes to the state file decoder. Whatever it accepts must be written and read
// back to the same instants with the same offsets, and writing that again gives the same bytes.
// (The zone itself may change: an offset of zero is written "Z" and read back as UTC.)
#include <stdlib.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "saved_state/fs_saved_state/state_json.hpp"

namespace {

bool same(const kelvarin::Time& a, const kelvarin::Time& b) {
  return a.Equal(b) && a.Offset() == b.Offset();
}

}  // namespace

// A local zone with a summer rule, so that times read from the input land in all three kinds of
// zone (UTC, local, a fixed offset) whatever zone the machine has.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto [state, err] = kelvarin::DecodeState(bytes);
  if (err) {
    if (err.Message().empty() || !state.LastMDMKickstart.IsZero() ||
        !state.LastSoftwareUpdateKickstart.IsZero()) {
      std::abort();
    }
    return 0;
  }
  auto [text, encode_err] = kelvarin::EncodeState(state);
  if (encode_err) std::abort();
  auto [back, decode_err] = kelvarin::DecodeState(text);
  if (decode_err || !same(back.LastMDMKickstart, state.LastMDMKickstart) ||
      !same(back.LastSoftwareUpdateKickstart, state.LastSoftwareUpdateKickstart) ||
      kelvarin::EncodeState(back).value != text) {
    std::abort();
  }
  return 0;
}
