// The LaunchDaemon as the build configures it, read back as a property list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/file_system.hpp"
#include "fs/path.hpp"
#include "support/xml_tree.hpp"

namespace kelvarin {
namespace {

using plist::Type;
using testing::Node;

// The entries of a dictionary as "KEY: VALUE" lines, strings and integers shown as such and
// arrays by their items, so that one comparison shows every difference.
std::vector<std::string> describe(const Node& dict) {
  std::vector<std::string> lines;
  for (const auto& [key, value] : dict.entries) {
    std::string shown;
    switch (value.type) {
      case Type::String:
        shown = "\"" + value.text + "\"";
        break;
      case Type::Integer:
        shown = std::to_string(value.integer);
        break;
      case Type::Array:
        for (const Node& item : value.items) {
          shown += (shown.empty() ? "[" : ", ") +
                   (item.type == Type::String ? "\"" + item.text + "\"" : "?");
        }
        shown += "]";
        break;
      case Type::Dictionary:
        for (const std::string& line : describe(value)) shown += "{" + line + "}";
        break;
      default:
        shown = std::string(plist::typeName(value.type));
    }
    lines.push_back(key + ": " + shown);
  }
  return lines;
}

// launchd runs `mdm-kelvarin -heal` as root once an hour (a calendar interval, which launchd makes
// up after sleep), as a background job, whose resource limits keep it from slowing the user's
// work, with its output thrown away; nothing else is set. The package installs it with minute 0;
// the postinstall gives the copy it places in /Library/LaunchDaemons the Mac's own minute.
TEST(LaunchDaemon, RunsTheHealHourlyAsRootInTheBackgroundWithoutOutput) {
  const std::string path = KELVARIN_LAUNCH_DAEMON;
  auto [text, readErr] = ReadFile(path);
  ASSERT_FALSE(readErr) << readErr.Message();
  auto [daemon, err] = testing::readXmlTree(text);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(daemon.type, Type::Dictionary);
  const std::string programArguments =
      std::string("ProgramArguments: [\"") + KELVARIN_INSTALLED_TOOL + "\", \"-heal\"]";
  EXPECT_EQ(describe(daemon), (std::vector<std::string>{
                                  "Label: \"com.brimol.mdm-kelvarin\"",
                                  programArguments,
                                  "StartCalendarInterval: {Minute: 0}",
                                  "UserName: \"root\"",
                                  "ProcessType: \"Background\"",
                                  "StandardOutPath: \"/dev/null\"",
                                  "StandardErrorPath: \"/dev/null\"",
                              }));
  // launchd expects the file to be named after its label.
  EXPECT_EQ(NameOf(path), "com.brimol.mdm-kelvarin.plist");
}

}  // namespace
}  // namespace kelvarin
