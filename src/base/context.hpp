// Context: the cancellation token handed, by reference, to every operation that may run a
// command. Cancel() may be called from another thread; a SystemRunner that is waiting on a child
// wakes through WakeFd() and kills the child. Nothing in the tool cancels it in normal use.
#pragma once

#include <atomic>

#include "base/error.hpp"
#include "base/handles.hpp"

namespace kelvarin {

class Context {
 public:
  Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }
  // "context canceled" once cancelled, success before.
  Error Err() const;
  // A descriptor that becomes readable once the context is cancelled (-1 if none could be made;
  // then only Cancelled() tells). It is close-on-exec and must not be read or closed by callers.
  int WakeFd() const { return wakeRead_.get(); }

 private:
  std::atomic<bool> cancelled_{false};
  Fd wakeRead_;
  Fd wakeWrite_;
};

}  // namespace kelvarin
