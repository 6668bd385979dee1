// Files and folders that are root's alone: reading a file that only root can have written, for
// settings that root acts on and that are put in place by the system rather than by the tool, and
// making a folder that only root may enter, for what the tool keeps of the Mac.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.hpp"

namespace kelvarin {

// Reads the whole file at path, like ReadFile, but only when no one but root can have written
// it: path must name a regular file (not a symbolic link) that root owns and that neither its
// group nor others may write, in a folder (not a symbolic link either) that root owns and that
// neither its group nor others may write. What is checked is what is read: the folder and the
// file are opened, without following a link, and checked on their open descriptors.
//
// Errors:
//   "open PATH: REASON" when the folder or the file cannot be opened (PATH names the one that
//     could not: "not a directory" for a folder that is none, "too many levels of symbolic
//     links" for a loop of links in a folder above it); IsNotExist() holds when either is
//     missing, whatever the folder is like;
//   "refusing PATH: a symbolic link", "refusing PATH: owned by uid N, not by root", "refusing
//     PATH: writable by group or others (mode 0NNN)", PATH naming the folder or the file that
//     failed the check, and "refusing PATH: not a regular file";
//   ReadFile's "read PATH: REASON" and "read PATH: file too large" past limit bytes.
Result<std::string> ReadRootOwnedFile(const std::string& path, std::size_t limit);

// Makes path a folder that only the user this process runs as may read, write or enter: root's
// alone, as the tool runs as root. A missing folder is created, its missing parents with mode
// 0755 (less the umask); the folder itself gets mode 0700 exactly, whether it was just made or
// stood there with another mode. What is checked and changed is what the path names: the folder
// is opened without following a symbolic link, and its owner and mode are read and set on the
// open descriptor.
//
// Errors, each naming the folder (or, for a parent, the first that could not be made):
//   MakeDirAll's "mkdir PREFIX: REASON" for a parent, and "mkdir PATH: REASON" for the folder;
//   "refusing PATH: a symbolic link" for a link, wherever it leads, and "open PATH: not a
//     directory" for anything else that is not a folder;
//   "refusing PATH: owned by uid N, not by root" for a folder of another user (not by "uid M"
//     when the process runs as uid M);
//   "chmod PATH: REASON" when its mode cannot be set (a read-only volume, an immutable folder).
Error MakePrivateFolder(const std::string& path);

}  // namespace kelvarin
