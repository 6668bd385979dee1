// Diagnostics: the four facts about the Mac's MDM client.
#pragma once

#include "base/context.hpp"
#include "base/result.hpp"

namespace kelvarin {

struct DiagnosticResults {
  bool IsMDMEnrolled = false;
  bool IsMDMIdentityError = false;
  bool IsMDMSoftwareUpdatesStuck = false;
  bool IsMDMClientStuck = false;
};

class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  // All four facts false on error.
  virtual Result<DiagnosticResults> Diagnose(const Context& ctx) const = 0;
};

}  // namespace kelvarin
