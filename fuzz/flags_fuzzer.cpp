// The command line as it comes from outside: the input is split at its zero bytes into the
// arguments after the program's name. A failure always says why, in one of the parser's three
// forms; -h asks for help only where it was given; a parse keeps the arguments after the flags
// as they stood, reads its own flags again to the same values, and the same values spelled out
// ("-NAME=true") read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.hpp"

namespace {

bool sameValues(const kelvarin::Flags& a, const kelvarin::Flags& b) {
  for (const auto& flag : kelvarin::kFlagList) {
    if (a.*(flag.Field) != b.*(flag.Field)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (std::size_t start = 0;;) {
    const std::size_t end = input.find('\0', start);
    args.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  const kelvarin::ParsedFlags parsed = kelvarin::ParseFlags(args);
  using Kind = kelvarin::ParsedFlags::Kind;
  if (parsed.Outcome == Kind::Failed) {
    const std::string_view message = parsed.Message;
    if (!message.starts_with("bad flag syntax: ") &&
        !message.starts_with("flag provided but not defined: -") &&
        !message.starts_with("invalid boolean value ")) {
      std::abort();
    }
    return 0;
  }
  if (parsed.Outcome == Kind::HelpRequested) {
    bool asked = false;
    for (const std::string& arg : args) {
      if (!arg.starts_with("-")) continue;
      const std::string_view name = std::string_view(arg).substr(arg.starts_with("--") ? 2 : 1);
      asked = asked || name == "h" || name.starts_with("h=");
    }
    if (!asked) std::abort();
    return 0;
  }

  if (parsed.Rest.size() > args.size()) std::abort();
  const std::size_t used = args.size() - parsed.Rest.size();
  for (std::size_t i = 0; i < parsed.Rest.size(); ++i) {
    if (parsed.Rest[i] != args[used + i]) std::abort();
  }
  const std::vector<std::string> flags(args.begin(), args.begin() + static_cast<long>(used));
  const kelvarin::ParsedFlags again = kelvarin::ParseFlags(flags);
  if (again.Outcome != Kind::Parsed || !again.Rest.empty() ||
      !sameValues(again.Values, parsed.Values)) {
    std::abort();
  }
  std::vector<std::string> spelled;
  for (const auto& flag : kelvarin::kFlagList) {
    spelled.push_back("-" + std::string(flag.Name) +
                      (parsed.Values.*(flag.Field) ? "=true" : "=false"));
  }
  const kelvarin::ParsedFlags canonical = kelvarin::ParseFlags(spelled);
  if (canonical.Outcome != Kind::Parsed || !sameValues(canonical.Values, parsed.Values)) {
    std::abort();
  }
  return 0;
}
