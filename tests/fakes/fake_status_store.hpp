// FakeStatusStore: Load gives `stored`, fails with `loadErr`, or, when neither is set, finds no
// record; Save records the record it was given and fails with `saveErr` or succeeds. With a
// journal, each call writes one line into it.
#pragma once

#include <cerrno>
#include <optional>
#include <vector>

#include "fakes/fake_collaborators.hpp"
#include "status/status_store.hpp"

namespace kelvarin::testing {

class FakeStatusStore final : public StatusStore {
 public:
  std::optional<StoredStatus> stored;
  Error loadErr;
  Error saveErr;
  Journal* journal = nullptr;
  mutable std::vector<StatusRecord> saved;  // every Save, in order

  Result<StoredStatus> Load() const override {
    note(journal, "load status");
    if (loadErr) return loadErr;
    if (!stored) return Error::FromErrno("open", "/status.plist", ENOENT);
    return *stored;
  }
  Error Save(const StatusRecord& record) const override {
    note(journal, "save status");
    saved.push_back(record);
    return saveErr;
  }
};

}  // namespace kelvarin::testing
