// File-system helpers shared by the components that write under the tool's folders.
#pragma once

#include <string>

#include "base/error.hpp"

namespace kelvarin {

// Creates the folder at path and every missing parent with the given permission bits (less the
// process's umask). A folder that already exists, or a symbolic link to one, is no error. On
// failure the error reads "mkdir PREFIX: REASON", PREFIX being the first path that could not be
// made a folder; when something other than a folder stands there the reason is "file exists".
Error MakeDirAll(const std::string& path, unsigned mode);

}  // namespace kelvarin
