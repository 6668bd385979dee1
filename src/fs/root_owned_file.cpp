#include "fs/root_owned_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/format.hpp"
#include "base/handles.hpp"
#include "fs/file_system.hpp"
#include "fs/path.hpp"

namespace kelvarin {

namespace {

std::string octal(mode_t mode) {
  char digits[8] = {};
  const auto end = std::to_chars(digits, digits + sizeof digits, mode & 07777, 8).ptr;
  std::string text(digits, end);
  return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

// Whether st, the folder or file at path, is root's alone: owned by root and writable by no one
// else. Group and others' write bits count whoever the group is, as on macOS the group of the
// system's files (wheel, admin) may hold administrators.
Error checkRootsAlone(const struct stat& st, const std::string& path) {
  if (st.st_uid != 0) return Errorf("refusing %s: owned by uid %v, not by root", path, st.st_uid);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Errorf("refusing %s: writable by group or others (mode %s)", path, octal(st.st_mode));
  }
  return {};
}

// O_NOFOLLOW refuses a symbolic link at the last component with ELOOP (macOS's open(2), POSIX);
// a loop of links in a folder above it, or too many links on the way, gives ELOOP as well. Only
// a link at path itself is refused as one; the other keeps the system's reason.
Error openError(const std::string& path, int errnum) {
  struct stat st {};
  if (errnum == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return Errorf("refusing %s: a symbolic link", path);
  }
  return Error::FromErrno("open", path, errnum);
}

}  // namespace

Result<std::string> ReadRootOwnedFile(const std::string& path, std::size_t limit) {
  const std::string folder = FolderOf(path);
  const std::string name = NameOf(path);

  // Neither the folder nor the file may be a symbolic link. macOS writes managed preferences as
  // plain files in a plain folder; a link is nothing the system put there, and what is checked
  // below is where the link leads, not the folders on the way there, which anyone might be
  // allowed to change: a link would let them choose which file root reads.
  // The folder is opened without O_DIRECTORY, with which Linux answers a link with ENOTDIR
  // rather than ELOOP; when it is no folder, openat fails with ENOTDIR. O_NONBLOCK: a FIFO at
  // either path must not stop the tool at open (a FIFO file is refused below).
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const Fd dir(::open(folder.c_str(), kFlags));
  if (!dir.open()) return openError(folder, errno);
  const Fd file(::openat(dir.get(), name.c_str(), kFlags));
  if (!file.open()) return openError(path, errno);

  // Whoever may write the folder may take the file away or put another in its place.
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return Error::FromErrno("stat", folder, errno);
  if (Error err = checkRootsAlone(st, folder)) return err;
  if (::fstat(file.get(), &st) != 0) return Error::FromErrno("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Errorf("refusing %s: not a regular file", path);
  if (Error err = checkRootsAlone(st, path)) return err;
  return ReadAll(file.get(), path, limit);
}

Error MakePrivateFolder(const std::string& path) {
  if (Error err = MakeDirAll(FolderOf(path), 0755)) return err;
  // mkdir answers EEXIST for whatever stands at the path, a link to nowhere included; a folder
  // that is already there is no error, and anything else is refused once it is opened.
  const int madeErr = ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;

  // O_DIRECTORY: nothing but a folder is opened, not even a device or a FIFO put in its place.
  // With O_NOFOLLOW as well, a link fails with ELOOP on some systems and ENOTDIR on others
  // (Linux), so the path itself says whether it was a link.
  const Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.open()) {
    const int openErr = errno;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return Errorf("refusing %s: a symbolic link", path);
    }
    // mkdir's own failure (a folder above that may not be written, a read-only volume) is the
    // reason there is nothing to open.
    if (openErr == ENOENT && madeErr != 0 && madeErr != EEXIST) {
      return Error::FromErrno("mkdir", path, madeErr);
    }
    return Error::FromErrno("open", path, openErr);
  }

  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return Error::FromErrno("stat", path, errno);
  // The owner may change the mode back at any time; a folder of another user is never used.
  const uid_t self = ::geteuid();
  if (st.st_uid != self) {
    return Errorf("refusing %s: owned by uid %v, not by %s", path, st.st_uid,
                  self == 0 ? std::string("root") : Format("uid %v", self));
  }
  if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) {
    return Error::FromErrno("chmod", path, errno);
  }
  return {};
}

}  // namespace kelvarin
