// StatusStore: where the status record is kept between heals, and what reading it back gives.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/result.hpp"
#include "status/status_record.hpp"

namespace kelvarin {

// A record as read back: its keys of the right types, and for each key of another type, which
// counts as absent, its name and what it held ("MDMClientStuckRuns (string, not integer)").
struct StoredStatus {
  StatusRecord Record;
  std::vector<std::string> WrongTypes;
};

class StatusStore {
 public:
  virtual ~StatusStore() = default;
  // The record that the last heal left. An error when there is none (IsNotExist()) or when it
  // cannot be read or decoded, saying why and naming it.
  virtual Result<StoredStatus> Load() const = 0;
  // Replaces the record whole, or leaves the one there whole.
  virtual Error Save(const StatusRecord& record) const = 0;
};

}  // namespace kelvarin
