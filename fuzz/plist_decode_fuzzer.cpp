// Feeds arbitrary bytes to the settings-file reader: binary, XML and text property lists. Any
// crash, hang, sanitizer report or runaway memory use is a fault of the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plist-manager/manager.hpp"
#include "system_diagnostics/kelvarin_configuration.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvarin::KelvarinConfiguration config;
  const kelvarin::Error err =
      kelvarin::plist::decode(std::string_view(reinterpret_cast<const char*>(data), size), config);
  // Every failure carries a message.
  if (err && err.Message().empty()) __builtin_trap();
  return 0;
}
