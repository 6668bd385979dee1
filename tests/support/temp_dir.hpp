// TempDir: a fresh folder for one test, removed with everything in it when the test ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder itself, or the path of `relative` inside it.
  std::string Path(std::string_view relative = "") const;
  // Creates or replaces a file (0644) holding content.
  void WriteFile(std::string_view relative, std::string_view content = "") const;
  // Creates a folder (0755); its parent must exist.
  void MakeDir(std::string_view relative) const;
  // The names in the folder, or in the folder `relative` inside it, in byte order.
  std::vector<std::string> Entries(std::string_view relative = "") const;
  // Sets the modification time of the entry itself (a symbolic link is not followed).
  void SetModTime(std::string_view relative, std::int64_t seconds,
                  std::int64_t nanoseconds = 0) const;

 private:
  std::string path_;
};

// Makes a socket file at path that nothing listens on, as a test's stand-in for a file or folder
// of another kind; the path must fit a socket address.
void MakeSocket(const std::string& path);

// Sets or clears the immutable flag of the file or folder at path (chflags uchg on macOS), with
// which not even root may change it, remove it or change what a folder holds: the stand-in for
// what the system refuses to change. False where the file system or the process cannot; a test
// clears the flag before its TempDir goes.
bool SetImmutable(const std::string& path, bool on);

}  // namespace kelvarin::testing
