// The configuration profiles and the Jamf Pro schema that ship with the tool (packaging/profiles/):
// each profile is a property list with the keys an MDM requires of a profile and of each of its
// payloads, and what they set is what the tool reads: the settings' keys and types come from the
// tool's own settings record, the background item's label from the LaunchDaemon the build makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "fs/file_system.hpp"
#include "support/xml_tree.hpp"
#include "system_diagnostics/device_system_diagnose_runner.hpp"
#include "system_diagnostics/kelvarin_configuration.hpp"

namespace kelvarin {
namespace {

using plist::Type;
using testing::Node;

const std::string kProfiles = KELVARIN_PROFILES_DIR;
const std::string kSettingsProfile = kProfiles + "/com.brimol.mdm-kelvarin.mobileconfig";
const std::string kBackgroundItemsProfile = kProfiles + "/background-items.mobileconfig";
const std::string kJamfSchema = kProfiles + "/com.brimol.mdm-kelvarin.json";
// The preference domain the tool reads under /Library/Managed Preferences.
const std::string kDomain{kManagedPreferencesDomain};

// The file at path read as a property list; a file that cannot be read fails the test.
Node readPlist(const std::string& path) {
  auto [text, readErr] = ReadFile(path);
  if (readErr) {
    ADD_FAILURE() << readErr.Message();
    return {};
  }
  auto [root, err] = testing::readXmlTree(text);
  EXPECT_FALSE(err) << path << ": " << err.Message();
  return root;
}

// The settings the tool reads, by key, with the type each has in a property list.
std::vector<std::pair<std::string, Type>> settingsTheToolReads() {
  KelvarinConfiguration settings;
  std::vector<std::pair<std::string, Type>> keys;
  for (const PlistBinding& binding : settings.PlistBindings()) {
    keys.emplace_back(binding.key,
                      std::holds_alternative<bool*>(binding.field) ? Type::Boolean : Type::Integer);
  }
  return keys;
}

bool isUuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// The string under key in dict, or a failure naming what is missing.
::testing::AssertionResult hasString(const Node& dict, const std::string& key, std::string* out) {
  const Node* value = dict.Find(key);
  if (value == nullptr || value->type != Type::String || value->text.empty()) {
    return ::testing::AssertionFailure() << "no " << key << " string";
  }
  *out = value->text;
  return ::testing::AssertionSuccess();
}

// The keys every payload dictionary carries, the top level's included: a reverse-DNS identifier,
// a UUID, a type, version 1 and a name to show.
void expectPayloadKeys(const Node& payload, const std::string& type, std::string* identifier,
                       std::string* uuid) {
  ASSERT_EQ(payload.type, Type::Dictionary);
  std::string name, actualType;
  EXPECT_TRUE(hasString(payload, "PayloadDisplayName", &name));
  EXPECT_TRUE(hasString(payload, "PayloadIdentifier", identifier));
  EXPECT_TRUE(hasString(payload, "PayloadUUID", uuid));
  EXPECT_TRUE(isUuid(*uuid)) << *uuid;
  EXPECT_TRUE(hasString(payload, "PayloadType", &actualType));
  EXPECT_EQ(actualType, type);
  const Node* version = payload.Find("PayloadVersion");
  ASSERT_NE(version, nullptr) << *identifier << " has no PayloadVersion";
  EXPECT_EQ(version->type, Type::Integer);
  EXPECT_EQ(version->integer, 1);
}

// The profile's one payload, of `type`, after checking the profile's own keys and that every
// UUID in it is new to `uuids`.
Node payloadOf(const std::string& path, const std::string& type, std::set<std::string>& uuids) {
  SCOPED_TRACE(path);
  const Node profile = readPlist(path);
  std::string identifier, uuid;
  expectPayloadKeys(profile, "Configuration", &identifier, &uuid);
  const Node* content = profile.Find("PayloadContent");
  if (content == nullptr || content->type != Type::Array || content->items.size() != 1) {
    ADD_FAILURE() << "PayloadContent is not an array of one payload";
    return {};
  }
  const Node& payload = content->items[0];
  std::string payloadIdentifier, payloadUuid;
  expectPayloadKeys(payload, type, &payloadIdentifier, &payloadUuid);
  EXPECT_TRUE(payloadIdentifier.starts_with(identifier + ".")) << payloadIdentifier;
  for (const std::string& each : {uuid, payloadUuid}) {
    std::string upper = each;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_TRUE(uuids.insert(upper).second) << "UUID " << each << " is used twice";
  }
  return payload;
}

class Profiles : public ::testing::Test {
 protected:
  std::set<std::string> uuids_;  // across both profiles
};

// The settings profile forces the two settings in the tool's preference domain, each with the type
// the tool reads, as a managed-preferences payload delivers them to /Library/Managed Preferences.
TEST_F(Profiles, SettingsForceTheKeysTheToolReads) {
  const Node payload = payloadOf(kSettingsProfile, "com.apple.ManagedClient.preferences", uuids_);
  const Node* domains = payload.Find("PayloadContent");
  ASSERT_NE(domains, nullptr);
  ASSERT_EQ(domains->entries.size(), 1u);
  EXPECT_EQ(domains->entries[0].key, kDomain);
  const Node* forced = domains->entries[0].value.Find("Forced");
  ASSERT_TRUE(forced != nullptr && forced->type == Type::Array && forced->items.size() == 1u);
  const Node* settings = forced->items[0].Find("mcx_preference_settings");
  ASSERT_NE(settings, nullptr);
  std::vector<std::pair<std::string, Type>> set;
  for (const auto& [key, value] : settings->entries) set.emplace_back(key, value.type);
  EXPECT_EQ(set, settingsTheToolReads());
}

// The background-items profile manages exactly the LaunchDaemon's job, by its label.
TEST_F(Profiles, BackgroundItemRuleNamesTheLaunchDaemon) {
  const Node payload = payloadOf(kBackgroundItemsProfile, "com.apple.servicemanagement", uuids_);
  const Node daemon = readPlist(KELVARIN_LAUNCH_DAEMON);
  std::string label;
  ASSERT_TRUE(hasString(daemon, "Label", &label));
  const Node* rules = payload.Find("Rules");
  ASSERT_TRUE(rules != nullptr && rules->type == Type::Array && rules->items.size() == 1u);
  const Node& rule = rules->items[0];
  std::string ruleType, ruleValue, comment;
  EXPECT_TRUE(hasString(rule, "RuleType", &ruleType));
  EXPECT_EQ(ruleType, "Label");
  EXPECT_TRUE(hasString(rule, "RuleValue", &ruleValue));
  EXPECT_EQ(ruleValue, label);
  EXPECT_TRUE(hasString(rule, "Comment", &comment));
  EXPECT_EQ(rule.entries.size(), 3u) << "a rule holds RuleType, RuleValue and Comment";
}

TEST_F(Profiles, EveryPayloadHasAUuidOfItsOwn) {
  payloadOf(kSettingsProfile, "com.apple.ManagedClient.preferences", uuids_);
  payloadOf(kBackgroundItemsProfile, "com.apple.servicemanagement", uuids_);
  EXPECT_EQ(uuids_.size(), 4u);
}

// The Jamf Pro schema offers the settings the tool reads, each with its type, and lets each be
// left out ("Not Configured"), so that the settings file's value stays.
TEST(JamfSchema, OffersTheKeysTheToolReadsEachOptional) {
  auto [text, err] = ReadFile(kJamfSchema);
  ASSERT_FALSE(err) << err.Message();
  const auto schema = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(schema.is_discarded()) << kJamfSchema << " is no JSON";
  EXPECT_TRUE(schema.value("title", "").find(kDomain) != std::string::npos)
      << "the title names the domain";
  EXPECT_TRUE(schema.contains("description") && schema["description"].is_string());
  ASSERT_TRUE(schema.contains("properties") && schema["properties"].is_object());

  // What Jamf fills in when a key is switched to Configured: the setting's default, the value a
  // settings file of defaults holds. Where the tool takes only some values, Jamf offers those
  // alone.
  nlohmann::json defaults = nlohmann::json::object();
  nlohmann::json ranges = nlohmann::json::object();
  for (const KelvarinSetting& setting : kKelvarinSettings) {
    std::visit([&](auto typed) { defaults[std::string(setting.Key)] = typed.Default; },
               setting.Typed);
    if (setting.Minimum != std::numeric_limits<std::int64_t>::min() ||
        setting.Maximum != std::numeric_limits<std::int64_t>::max()) {
      ranges[std::string(setting.Key)] = {setting.Minimum, setting.Maximum};
    }
  }

  std::vector<std::pair<std::string, Type>> offered;
  for (const auto& [key, property] : schema["properties"].items()) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(property.contains("title") && property["title"].is_string());
    EXPECT_TRUE(property.contains("description") && property["description"].is_string());
    EXPECT_TRUE(property.contains("property_order") && property["property_order"].is_number());
    ASSERT_TRUE(property.contains("anyOf") && property["anyOf"].is_array());
    std::vector<std::string> types;
    for (const auto& option : property["anyOf"]) types.push_back(option.value("type", ""));
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0], "null") << "first choice: Not Configured";
    EXPECT_EQ(property["anyOf"][1].value("default", nlohmann::json()),
              defaults.value(key, nlohmann::json()))
        << "the default Jamf offers";
    if (ranges.contains(key)) {
      EXPECT_EQ(property["anyOf"][1].value("minimum", nlohmann::json()), ranges[key][0]);
      EXPECT_EQ(property["anyOf"][1].value("maximum", nlohmann::json()), ranges[key][1]);
    }
    offered.emplace_back(key, types[1] == "boolean"   ? Type::Boolean
                              : types[1] == "integer" ? Type::Integer
                                                      : Type::String);
  }
  // nlohmann's object lists its keys in order; property_order sets the order Jamf shows.
  auto expected = settingsTheToolReads();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(offered, expected);
}

}  // namespace
}  // namespace kelvarin
