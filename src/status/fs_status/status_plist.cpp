#include "status/fs_status/status_plist.hpp"

#include <array>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/format.hpp"
#include "plist-manager/manager.hpp"
#include "plist-manager/plist_manager.hpp"
#include "plist-manager/value.hpp"
#include "plist-manager/xml_writer.hpp"

namespace kelvarin {

namespace {

using Field =
    std::variant<std::optional<std::string> StatusRecord::*,
                 std::optional<std::int64_t> StatusRecord::*, std::optional<bool> StatusRecord::*,
                 std::optional<Time> StatusRecord::*, std::vector<Time> StatusRecord::*>;

struct StatusKey {
  std::string_view key;
  Field field;
};

// Every key of the record, with the field that holds it.
constexpr StatusKey kStatusKeys[] = {
    {"Version", &StatusRecord::Version},
    {"Mode", &StatusRecord::Mode},
    {"LastRunStart", &StatusRecord::LastRunStart},
    {"LastRunEnd", &StatusRecord::LastRunEnd},
    {"LastExitStatus", &StatusRecord::LastExitStatus},
    {"LastError", &StatusRecord::LastError},
    {"LastSuccessfulRun", &StatusRecord::LastSuccessfulRun},
    {"MDMEnrolled", &StatusRecord::MDMEnrolled},
    {"MDMIdentityError", &StatusRecord::MDMIdentityError},
    {"MDMClientStuck", &StatusRecord::MDMClientStuck},
    {"MDMSoftwareUpdatesStuck", &StatusRecord::MDMSoftwareUpdatesStuck},
    {"MDMClientRestarted", &StatusRecord::MDMClientRestarted},
    {"SoftwareUpdateDaemonRestarted", &StatusRecord::SoftwareUpdateDaemonRestarted},
    {"LastMDMKickstart", &StatusRecord::LastMDMKickstart},
    {"LastSoftwareUpdateDaemonKickstart", &StatusRecord::LastSoftwareUpdateDaemonKickstart},
    {"MDMIdentityErrorSince", &StatusRecord::MDMIdentityErrorSince},
    {"MDMIdentityErrorRuns", &StatusRecord::MDMIdentityErrorRuns},
    {"MDMClientStuckSince", &StatusRecord::MDMClientStuckSince},
    {"MDMClientStuckRuns", &StatusRecord::MDMClientStuckRuns},
    {"MDMSoftwareUpdatesStuckSince", &StatusRecord::MDMSoftwareUpdatesStuckSince},
    {"MDMSoftwareUpdatesStuckRuns", &StatusRecord::MDMSoftwareUpdatesStuckRuns},
    {"MDMKickstarts", &StatusRecord::MDMKickstarts},
    {"SoftwareUpdateDaemonKickstarts", &StatusRecord::SoftwareUpdateDaemonKickstarts},
    {"MDMClientRecoveredAfterKickstart", &StatusRecord::MDMClientRecoveredAfterKickstart},
    {"CaptureResult", &StatusRecord::CaptureResult},
    {"LastCapture", &StatusRecord::LastCapture},
};
constexpr std::size_t kStatusKeyCount = std::size(kStatusKeys);

// text as the record holds it: writable as XML, its line ends line feeds (the fleet's shell readers
// take a record's text line by line), and cut at a character's start when it is long.
std::string recordText(std::string_view text) {
  std::string written = plist::xmlText(text);
  for (std::size_t at = written.find('\r'); at != std::string::npos; at = written.find('\r', at)) {
    if (at + 1 < written.size() && written[at + 1] == '\n') {
      written.erase(at, 1);
    } else {
      written[at] = '\n';
    }
  }
  if (written.size() <= kMaxStatusTextBytes) return written;
  std::size_t cut = kMaxStatusTextBytes - 3;  // room for "…"
  while (cut > 0 && (static_cast<unsigned char>(written[cut]) & 0xC0) == 0x80) --cut;
  written.resize(cut);
  return written + "\u2026";
}

std::optional<plist::Value> encoded(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return plist::Value::String(recordText(*text));
}
std::optional<plist::Value> encoded(const std::optional<std::int64_t>& integer) {
  if (!integer) return std::nullopt;
  return plist::Value::Integer(*integer);
}
std::optional<plist::Value> encoded(const std::optional<bool>& boolean) {
  if (!boolean) return std::nullopt;
  return plist::Value::Boolean(*boolean);
}
std::optional<plist::Value> encoded(const std::optional<Time>& date) {
  if (!date) return std::nullopt;
  return plist::Value::Date(*date);
}
std::optional<plist::Value> encoded(const std::vector<Time>& dates) {
  if (dates.empty()) return std::nullopt;
  std::vector<plist::Value> items;
  for (const Time& date : dates) items.push_back(plist::Value::Date(date));
  return plist::Value::Array(std::move(items));
}

// Each decoded reads a value into its field, or gives what the field takes when the value is of
// another type.
std::optional<std::string_view> decoded(const plist::Value& value,
                                        std::optional<std::string>& text) {
  if (value.type != plist::Type::String) return "string";
  if (!value.text.empty()) text = value.text;
  return std::nullopt;
}
std::optional<std::string_view> decoded(const plist::Value& value,
                                        std::optional<std::int64_t>& integer) {
  if (value.type != plist::Type::Integer) return "integer";
  integer = value.integer;
  return std::nullopt;
}
std::optional<std::string_view> decoded(const plist::Value& value, std::optional<bool>& boolean) {
  if (value.type != plist::Type::Boolean) return "boolean";
  boolean = value.boolean;
  return std::nullopt;
}
std::optional<std::string_view> decoded(const plist::Value& value, std::optional<Time>& date) {
  if (value.type != plist::Type::Date) return "date";
  date = value.date;
  return std::nullopt;
}
std::optional<std::string_view> decoded(const plist::Value& value, std::vector<Time>& dates) {
  if (value.type != plist::Type::Array) return "array of dates";
  std::vector<Time> read;
  for (const plist::Value& item : value.items) {
    if (item.type != plist::Type::Date) return "array of dates";
    read.push_back(item.date);
  }
  dates = std::move(read);
  return std::nullopt;
}

// What a value of the wrong type held: its type, or for an array the first other type in it.
std::string heldType(const plist::Value& value) {
  if (value.type == plist::Type::Array) {
    for (const plist::Value& item : value.items) {
      if (item.type != plist::Type::Date) {
        const std::string_view name = plist::typeName(item.type);
        const bool vowel = std::string_view("aeiou").find(name[0]) != std::string_view::npos;
        return Format("array holding %s %s", vowel ? "an" : "a", name);
      }
    }
  }
  return std::string(plist::typeName(value.type));
}

// The record's keys, each taking what stands under it as it is.
struct StoredValues final : PlistRecord {
  std::array<plist::Value, kStatusKeyCount> values;
  std::array<bool, kStatusKeyCount> found{};

  std::string_view PlistTypeName() const override { return "StatusRecord"; }
  std::vector<PlistBinding> PlistBindings() override {
    std::vector<PlistBinding> bindings;
    for (std::size_t i = 0; i < kStatusKeyCount; ++i) {
      bindings.push_back({kStatusKeys[i].key, &values[i], &found[i]});
    }
    return bindings;
  }
};

}  // namespace

Result<std::string> EncodeStatusRecord(const StatusRecord& record) {
  std::vector<plist::Entry> entries;
  for (const StatusKey& key : kStatusKeys) {
    std::optional<plist::Value> value =
        std::visit([&](auto field) { return encoded(record.*field); }, key.field);
    if (value) entries.push_back({std::string(key.key), std::move(*value)});
  }
  return plist::encodeXmlPlist(plist::Value::Dictionary(std::move(entries)));
}

Result<StoredStatus> DecodeStatusRecord(std::string_view content) {
  StoredValues stored;
  if (Error err = plist::decode(content, stored)) return err;
  StoredStatus status;
  for (std::size_t i = 0; i < kStatusKeyCount; ++i) {
    if (!stored.found[i]) continue;
    const plist::Value& value = stored.values[i];
    const std::optional<std::string_view> wanted = std::visit(
        [&](auto field) { return decoded(value, status.Record.*field); }, kStatusKeys[i].field);
    if (wanted) {
      status.WrongTypes.push_back(
          Format("%s (%s, not %s)", kStatusKeys[i].key, heldType(value), *wanted));
    }
  }
  return status;
}

}  // namespace kelvarin
