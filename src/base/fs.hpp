// File-system helpers shared by the components that write under the tool's folders.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "base/error.hpp"
#include "base/result.hpp"

namespace kelvarin {

// Creates the folder at path and every missing parent with the given permission bits (less the
// process's umask). A folder that already exists, or a symbolic link to one, is no error. On
// failure the error reads "mkdir PREFIX: REASON", PREFIX being the first path that could not be
// made a folder; when something other than a folder stands there the reason is "file exists".
Error MakeDirAll(const std::string& path, unsigned mode);

// Reads the whole file at path. The file is opened without blocking, so a FIFO put at the path
// cannot stop the tool. Errors read "open PATH: REASON" (IsNotExist() for a missing file) or
// "read PATH: REASON"; a file longer than limit bytes gives "read PATH: file too large" before
// more than limit bytes are held.
Result<std::string> ReadFile(const std::string& path,
                             std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace kelvarin
