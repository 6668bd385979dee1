// The state file's content: a compact JSON object with the two kickstart times in RFC 3339.
// Pure functions from bytes to State and back, so that they can be tested and fuzzed alone.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "saved_state/saved_state.hpp"

namespace kelvarin {

// Reads the state file's bytes. White space may stand around every token. A top-level null is
// the zero State; any other value but an object is an error. Member names match a key exactly,
// else ignoring the case of ASCII letters; other members are skipped whatever their values,
// numbers too large for a double included (elsewhere such a number is an error); of a repeated
// member the later wins; a member holding null leaves its time as it is. A member
// value must be null or a string with an RFC 3339 time. Empty or cut-off input fails with
// "unexpected end of JSON input". On error the State is the zero State.
Result<State> DecodeState(std::string_view bytes);

// The compact form: {"last_mdm_kickstart":"...","last_software_update_kickstart":"..."}, no
// blank and no final newline. Fails for a time whose year, in its own zone, lies outside
// 0..9999, which RFC 3339 cannot write.
Result<std::string> EncodeState(const State& state);

}  // namespace kelvarin
