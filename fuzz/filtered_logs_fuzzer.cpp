// Log query output as it comes from outside: the fast marker filter must keep exactly the lines
// that a plain line-by-line search keeps, as views into the output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "diagnostics/fact_diagnostics/fact_diagnostics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> expected;
  for (std::size_t begin = 0;;) {
    std::size_t end = output.find('\n', begin);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(begin, end - begin);
    for (std::string_view marker : {"Processing server request:", "received response, status 200",
                                    "Unable to create MDM identity"}) {
      if (line.find(marker) != std::string_view::npos) {
        expected.push_back(line);
        break;
      }
    }
    if (end == output.size()) break;
    begin = end + 1;
  }
  const std::vector<std::string_view> kept = kelvarin::getFilteredLogs(output);
  if (kept.size() != expected.size()) std::abort();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Same bytes at the same place.
    if (kept[i].data() != expected[i].data() || kept[i].size() != expected[i].size()) std::abort();
  }
  return 0;
}
