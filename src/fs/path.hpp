// Paths as text: the pure helpers that split a path, apart from everything that touches the file
// system (fs/file_system.hpp).
#pragma once

#include <string>

namespace kelvarin {

// The folder that holds path: what stands before its last "/" ("/" for a path in the root
// folder, "." for a path without one).
std::string FolderOf(const std::string& path);

// The last component of path: what stands after its last "/" (the whole path when it has none,
// "" when it ends with one).
std::string NameOf(const std::string& path);

}  // namespace kelvarin
