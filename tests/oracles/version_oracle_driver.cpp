// The tool's side of the version oracle (version_oracle.py): each request is two version texts,
// a then b; the answer is {"result": R} with what Compare(a, b) gives, or {"error": HEX} with its
// message.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "oracles/oracle_io.hpp"
#include "version-manager/device_version_manager.hpp"

namespace {

using kelvarin::testing::Answer;
using kelvarin::testing::Hex;
using kelvarin::testing::NextField;
using kelvarin::testing::ReadField;

class NoRunner final : public kelvarin::CommandRunner {
 public:
  kelvarin::Result<kelvarin::CommandResult> Run(const kelvarin::Context&, const std::string&,
                                                const std::vector<std::string>&) const override {
    std::abort();  // ordering versions runs no command
  }
};

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  const NoRunner runner;
  const kelvarin::DeviceVersionManager manager(runner);
  for (;;) {
    const std::optional<std::string> a = ReadField();
    if (!a) return 0;
    const std::string b = NextField();
    auto [result, err] = manager.Compare(*a, b);
    if (err) {
      Answer({{"error", Hex(err.Message())}});
    } else {
      Answer({{"result", result}});
    }
  }
}
