// The command line: five boolean flags, parsed without side effects so that the entry decides
// what to print and which status to end with.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {

struct Flags {
  bool Help = false;
  bool Version = false;
  bool Diagnose = false;
  bool Heal = false;
  bool ForceHeal = false;
};

struct FlagInfo {
  std::string_view Name;
  std::string_view Usage;
  bool Flags::*Field;
};

// The flags in byte order of their names, the order of the usage text.
inline constexpr std::array<FlagInfo, 5> kFlagList{{
    {"diagnose", "Checks for known mdm problems and prints the results to stdout.",
     &Flags::Diagnose},
    {"force-heal", "Forces the heal process even if software is not currently stuck.",
     &Flags::ForceHeal},
    {"heal",
     "Checks for known mdm problems, attempts to remediate them, and prints the results to "
     "stdout.",
     &Flags::Heal},
    {"help", "Prints documentation.", &Flags::Help},
    {"version", "Prints the current version.", &Flags::Version},
}};

struct ParsedFlags {
  enum class Kind {
    Parsed,         // Values holds the flags; Rest the arguments after them
    HelpRequested,  // "-h" was met: print the usage text and end with status 0
    Failed,         // Message says why: print it, then the usage text, and end with status 2
  };
  Kind Outcome = Kind::Parsed;
  Flags Values;
  std::string Message;
  std::vector<std::string> Rest;
};

// Parses the arguments after the program name, left to right. "-name" and "--name" set a flag,
// "-name=VALUE" sets it to a boolean text ("1", "t", "true", "0", "f", "false", ...). Parsing
// stops at "--" (consumed), at "-", and at the first argument that does not begin with "-".
ParsedFlags ParseFlags(const std::vector<std::string>& args);

}  // namespace kelvarin
