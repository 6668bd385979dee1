// The words for true and false that the command line's flags and text settings files accept.
#pragma once

#include <optional>
#include <string_view>

namespace kelvarin {

// "1", "t", "T", "TRUE", "true" and "True" are true; "0", "f", "F", "FALSE", "false" and "False"
// are false; any other text ("yes", "tRUE", " true") is neither.
std::optional<bool> ParseBool(std::string_view text);

}  // namespace kelvarin
