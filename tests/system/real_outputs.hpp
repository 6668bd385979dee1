// Outputs of Apple's tools as real Macs printed them, kept in tests/system/real_outputs/ (see
// its README): each file holds the samples of one tool, each sample its name, its source, how
// exact it is, and its bytes. The system tests run the tool on them in simulated Macs.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace kelvarin::sim {

struct Sample {
  std::string name;      // "P4"
  std::string title;     // what it shows, as its heading says
  std::string source;    // where it was found
  std::string fidelity;  // how exact its bytes are
  std::string bytes;     // the output, its last newline included
};

// The samples of one file of real_outputs/, such as "profiles-status-enrollment.md", in the
// file's order.
Result<std::vector<Sample>> RealOutputs(const std::string& file);

// One sample of that file.
Result<Sample> RealOutput(const std::string& file, const std::string& name);

// Bytes written as the lines of a hex dump ("00000010  62 41 63 ...  |bAcc...|"): the
// numbers between the offset and the "|" column, whatever follows them.
Result<std::string> FromHexDump(const std::string& dump);

}  // namespace kelvarin::sim
