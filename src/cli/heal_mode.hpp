// The heal mode: one consultation of the doctor and the heal report.
#pragma once

#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "doctor/doctor.hpp"

namespace kelvarin {

// Runs one consultation and prints its report; on an error returns it and prints nothing.
Error Heal(const Context& ctx, const Doctor& doctor);

// The eight report lines, each ending with a newline: the diagnose report's four, then four of the
// heal. The two kickstart times are those loaded at the start of the heal, not the ones it
// stamped.
std::string HealReport(const DoctorResults& results);

// Writes the report to standard output in one write, then sends it to the system log as one
// message.
void PrintDoctorResults(DoctorResults results);

}  // namespace kelvarin
