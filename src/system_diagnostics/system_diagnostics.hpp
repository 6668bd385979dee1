// SystemDiagnostics: captures a system diagnosis; the Error is absent when a capture was made.
#pragma once

#include "base/context.hpp"
#include "base/error.hpp"

namespace kelvarin {

class SystemDiagnostics {
 public:
  virtual ~SystemDiagnostics() = default;
  virtual Error Diagnose(const Context& ctx) const = 0;
};

}  // namespace kelvarin
