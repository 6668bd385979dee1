// The owner of an open folder, as opendir returns it: closed with closedir when it goes out of
// scope, so that no way out of a function leaves one open.
#pragma once

#include <dirent.h>

#include <memory>

namespace kelvarin {

struct DirCloser {
  void operator()(DIR* dir) const;
};
using Dir = std::unique_ptr<DIR, DirCloser>;

}  // namespace kelvarin
