// The heal mode: the repairs and the heal report. Not part of this build yet: it fails at once,
// and the entry logs that and ends with status 1.
#pragma once

#include "base/context.hpp"
#include "base/error.hpp"

namespace kelvarin {

// Runs one heal (forceHeal skips the diagnosis) and prints its report; on an error returns it
// and prints nothing.
Error Heal(const Context& ctx, bool forceHeal);

}  // namespace kelvarin
