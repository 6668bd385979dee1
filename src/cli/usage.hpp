// The usage text: what the tool is for, its flags and the fields of its reports.
#pragma once

#include <string>
#include <string_view>

namespace kelvarin {

// The whole usage text for the program named `program` (argument 0 as the process got it).
std::string UsageText(std::string_view program);

// Writes the usage text to standard error in one write.
void usage(std::string_view program);

}  // namespace kelvarin
