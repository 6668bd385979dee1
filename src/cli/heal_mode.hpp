// The heal mode: one consultation of the doctor, the heal report, and the status record.
#pragma once

#include <string>

#include "base/context.hpp"
#include "base/time.hpp"
#include "doctor/doctor.hpp"
#include "status/status_record.hpp"
#include "status/status_store.hpp"

namespace kelvarin {

// Runs one consultation, prints its report and returns the mode's exit status: 0 once the report
// is written whole; 1 when the consultation fails (logged as "error healing: %s", and nothing is
// printed) or when standard output does not take the report whole (PrintReport logs that; what
// the heal did and saved stays). Then, whatever the status, records the heal (RecordHeal) with
// the clock's readings before the consultation and after the report or the error.
int Heal(const Context& ctx, const Doctor& doctor, const StatusStore& status, const Clock& clock);

// Replaces the status record with the one after run (NextStatusRecord), made from the record
// before: none when there is none; when it cannot be read or decoded, it is set aside and logged
// ("status record set aside, its history starts anew: %s"), and the history starts anew; keys of
// another type count as absent and are logged in one line ("status record: keys of another type
// set aside: %s"). A record that cannot be saved is logged ("error saving status record: %s").
// Nothing of it changes the heal's exit status.
void RecordHeal(const StatusStore& status, const HealRun& run);

// The eight report lines, each ending with a newline: the diagnose report's four, then four of the
// heal. The two kickstart times are those loaded at the start of the heal, not the ones it
// stamped.
std::string HealReport(const DoctorResults& results);

// Prints the heal report (PrintReport); false when standard output did not take it whole.
[[nodiscard]] bool PrintDoctorResults(DoctorResults results);

}  // namespace kelvarin
