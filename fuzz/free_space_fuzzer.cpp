// What `diskutil info /` prints, as it comes from outside, read for the free space. Every
// failure says why; every number read is finite, so the 10 GB test cannot be cheated by NaN,
// and it prints with the six decimals of the tool's message.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/format.hpp"
#include "system_diagnostics/free_space.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  auto [space, err] = kelvarin::ParseFreeSpace(output);
  if (err) {
    if (err.Message().empty()) std::abort();
    return 0;
  }
  if (!std::isfinite(space)) std::abort();
  const std::string shown = kelvarin::Format("%f", space);
  if (shown.size() < 8 || shown[shown.size() - 7] != '.') std::abort();
  return 0;
}
