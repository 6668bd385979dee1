// Splits the input at its first zero byte into two version texts and orders them both ways:
// either both orders fail or they give opposite answers, and a text equals itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "version-manager/device_version_manager.hpp"

namespace {

class NoRunner final : public kelvarin::CommandRunner {
 public:
  kelvarin::Result<kelvarin::CommandResult> Run(const kelvarin::Context&, const std::string&,
                                                const std::vector<std::string>&) const override {
    std::abort();  // ordering versions runs no command
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string a = input.substr(0, split);
  const std::string b = split == std::string::npos ? "14.4" : input.substr(split + 1);

  static const NoRunner runner;
  const kelvarin::DeviceVersionManager manager(runner);
  auto [ab, errAb] = manager.Compare(a, b);
  auto [ba, errBa] = manager.Compare(b, a);
  // Both orders fail alike, and a failed order holds the zero value.
  if (bool(errAb) != bool(errBa)) std::abort();
  if (errAb) {
    if (ab != 0 || ba != 0) std::abort();
    return 0;
  }
  if (ab < -1 || ab > 1 || ab != -ba) std::abort();
  auto [aa, errAa] = manager.Compare(a, a);
  if (errAa || aa != 0) std::abort();
  return 0;
}
