// The new files of ReplaceFile (fs/file_system.hpp), named for the file they replace and the
// process that wrote them, and the collector of those that runs which ended too early left behind.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/time.hpp"

namespace kelvarin {

// The path of the new file that process pid writes, with the counter value n, before renaming it
// over path: ".NAME.tmp-PID-N" in path's folder, NAME being path's file name.
std::string ReplaceSiblingPath(const std::string& path, pid_t pid, unsigned n);

// Removes the new files that ReplaceFile left beside path in runs that ended between creating
// and renaming them: regular files named as ReplaceSiblingPath names them for path, last
// modified before `before`, whose process PID has ended (or is this one, so the file is an older
// run's). Nothing else is touched: no other name, no symbolic link or folder, no file of a run
// still going. A leftover that cannot be removed stays; it takes up room and harms nothing else.
void RemoveReplaceLeftovers(const std::string& path, const Time& before);

}  // namespace kelvarin
