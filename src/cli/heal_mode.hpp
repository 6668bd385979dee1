// The heal mode: one consultation of the doctor and the heal report.
#pragma once

#include <string>

#include "base/context.hpp"
#include "doctor/doctor.hpp"

namespace kelvarin {

// Runs one consultation, prints its report and returns the mode's exit status: 0 once the report
// is written whole; 1 when the consultation fails (logged as "error healing: %s", and nothing is
// printed) or when standard output does not take the report whole (PrintReport logs that; what
// the heal did and saved stays).
int Heal(const Context& ctx, const Doctor& doctor);

// The eight report lines, each ending with a newline: the diagnose report's four, then four of the
// heal. The two kickstart times are those loaded at the start of the heal, not the ones it
// stamped.
std::string HealReport(const DoctorResults& results);

// Prints the heal report (PrintReport); false when standard output did not take it whole.
[[nodiscard]] bool PrintDoctorResults(DoctorResults results);

}  // namespace kelvarin
