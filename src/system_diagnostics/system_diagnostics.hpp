// SystemDiagnostics: captures a system diagnosis; the Error is absent when a capture was made.
#pragma once

#include "base/context.hpp"
#include "base/error.hpp"

namespace kelvarin {

// Who asks for a capture: a heal that found the MDM client or its software updates stuck, which
// keeps to the settings' minimum time between captures, or a forced heal, an administrator's
// explicit request, which captures whatever the time since the last capture.
enum class CaptureRequest { WhenStuck, Forced };

class SystemDiagnostics {
 public:
  virtual ~SystemDiagnostics() = default;
  virtual Error Diagnose(const Context& ctx, CaptureRequest request) const = 0;
};

}  // namespace kelvarin
