#include "cli/flags.hpp"

#include <optional>

#include "base/boolean.hpp"
#include "base/format.hpp"

namespace kelvarin {

namespace {

const FlagInfo* findFlag(std::string_view name) {
  for (const auto& flag : kFlagList) {
    if (flag.Name == name) return &flag;
  }
  return nullptr;
}

ParsedFlags failed(std::string message) {
  ParsedFlags parsed;
  parsed.Outcome = ParsedFlags::Kind::Failed;
  parsed.Message = std::move(message);
  return parsed;
}

}  // namespace

ParsedFlags ParseFlags(const std::vector<std::string>& args) {
  ParsedFlags parsed;
  std::size_t next = 0;
  for (; next < args.size(); ++next) {
    const std::string_view arg = args[next];
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") {
      ++next;
      break;
    }
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name[0] == '-' || name[0] == '=') {
      return failed(Format("bad flag syntax: %s", arg));
    }
    std::optional<std::string_view> value;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const FlagInfo* flag = findFlag(name);
    if (flag == nullptr) {
      if (name == "h") {
        ParsedFlags help;
        help.Outcome = ParsedFlags::Kind::HelpRequested;
        return help;
      }
      return failed(Format("flag provided but not defined: -%s", name));
    }
    bool on = true;
    if (value) {
      const std::optional<bool> parsedValue = ParseBool(*value);
      if (!parsedValue) {
        return failed(Format("invalid boolean value %q for -%s: %v", *value, name, "parse error"));
      }
      on = *parsedValue;
    }
    parsed.Values.*(flag->Field) = on;
  }
  parsed.Rest.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  return parsed;
}

}  // namespace kelvarin
