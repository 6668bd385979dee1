// DeviceVersionManager: asks sw_vers for the running OS's product version and orders version
// texts by its own parser (no command runs for that).
#pragma once

#include <string>

#include "command_runner/command_runner.hpp"
#include "version-manager/version_manager.hpp"

namespace kelvarin {

class DeviceVersionManager final : public VersionManager {
 public:
  // The tool runs as root, so the version tool is named by its fixed path: a search through
  // PATH could run whatever another directory on it (or the working directory) holds.
  static constexpr const char* kSwVersPath = "/usr/bin/sw_vers";

  explicit DeviceVersionManager(const CommandRunner& commandRunner)
      : commandRunner_(commandRunner) {}

  // A version text is an optional "v", dot-separated numbers (padded with zeros to three), then
  // optionally a pre-release ("-" and dotted pieces of letters, digits, "-" and "~"; the "-" may
  // be left out before a letter, "-" or "~") and build metadata ("+" and dotted pieces).
  // Anything else fails with "Malformed version: %s"; a number beyond the signed 64-bit range
  // with "Error parsing version: %s". a is read first. Build metadata does not take part in the
  // order; a pre-release is older than its release.
  Result<int> Compare(const std::string& a, const std::string& b) const override;
  // Runs "/usr/bin/sw_vers" "-productVersion": the runner's error unchanged; a non-zero exit as
  // "error code from command[%v]: %s" with its standard error; else the standard output with
  // Unicode white space removed from both ends.
  Result<std::string> Version(const Context& ctx) const override;

 private:
  const CommandRunner& commandRunner_;
};

}  // namespace kelvarin
