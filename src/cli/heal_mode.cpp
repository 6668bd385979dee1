#include "cli/heal_mode.hpp"

namespace kelvarin {

Error Heal(const Context&, bool) { return Error::New("heal mode is not available in this build"); }

}  // namespace kelvarin
