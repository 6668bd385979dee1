// State: when the tool last kickstarted each daemon (the zero Time means never), and the
// interface that loads and saves it.
#pragma once

#include "base/context.hpp"
#include "base/result.hpp"
#include "base/time.hpp"

namespace kelvarin {

struct State {
  Time LastMDMKickstart;
  Time LastSoftwareUpdateKickstart;
};

class StateProvider {
 public:
  virtual ~StateProvider() = default;
  // A missing state file is the zero State and no error; on error the zero State.
  virtual Result<State> LoadState(const Context& ctx) const = 0;
  virtual Error SaveState(const Context& ctx, const State& state) const = 0;
};

}  // namespace kelvarin
