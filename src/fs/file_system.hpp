// File-system helpers shared by the components that read and write files: folders made with
// their parents, whole files read, written and replaced. The pure path helpers are in
// fs/path.hpp.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/result.hpp"
#include "base/time.hpp"

namespace kelvarin {

// Creates the folder at path and every missing parent with the given permission bits (less the
// process's umask). A folder that already exists, or a symbolic link to one, is no error. On
// failure the error reads "mkdir PREFIX: REASON", PREFIX being the first path that could not be
// made a folder; when something other than a folder stands there the reason is "file exists".
Error MakeDirAll(const std::string& path, unsigned mode);

// The time of the last change to the content of the file that st describes, in zone.
Time ModTime(const struct stat& st, Zone zone);

// Reads the whole file at path. The file is opened without blocking, so a FIFO put at the path
// cannot stop the tool. Errors read "open PATH: REASON" (IsNotExist() for a missing file) or
// "read PATH: REASON"; a file longer than limit bytes gives "read PATH: file too large" before
// more than limit bytes are held.
Result<std::string> ReadFile(const std::string& path,
                             std::size_t limit = std::numeric_limits<std::size_t>::max());

// Reads what is left of the open descriptor fd to its end, as ReadFile does once it has opened
// path: errors read "read PATH: REASON", and "read PATH: file too large" past limit bytes.
Result<std::string> ReadAll(int fd, const std::string& path, std::size_t limit);

// Writes all of data to the descriptor, normally in one write; a partial or interrupted write is
// continued. A failure reads "write TARGET: REASON", target naming where fd leads (a path, or
// "standard output"); a write that wrote nothing gives EIO's reason.
Error WriteAll(int fd, std::string_view data, std::string_view target);

// Replaces the file at path with data so that at every moment the path holds either the old
// content or the new one whole, even if the process dies or the machine loses power: the data
// goes to a new file in the same folder (".NAME.tmp-PID-N", NAME being the file's name; another
// N while that name is taken, 100 names in all), is flushed to disk, and is renamed over the old
// file, whose permission bits it takes (0644 before the file-creation mask for a new file); then
// the folder is flushed. On failure before the rename the new file is removed and the error
// names the operation and path ("open PATH: file exists" when every name was taken).
// A failure to flush the folder after the rename is the save's failure too ("open FOLDER:
// REASON" or "fsync FOLDER: REASON"), although path then holds the new content: the rename may
// not survive a loss of power, and a caller told that the save worked would count on it; saving
// again is harmless. A folder that the file system cannot flush (EINVAL, ENOTSUP) is no failure.
// First the leftovers of earlier runs that ended before their rename are removed
// (RemoveReplaceLeftovers in fs/replace_leftovers.hpp, with the time this process started).
Error ReplaceFile(const std::string& path, std::string_view data);

// ReplaceFile, but the new file gets exactly the permission bits mode, whatever the old file's
// and the file-creation mask: for a file that others read, whose bits must not depend on what
// stood there before.
Error ReplaceFile(const std::string& path, std::string_view data, unsigned mode);

}  // namespace kelvarin
