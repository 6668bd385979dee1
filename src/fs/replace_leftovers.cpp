#include "fs/replace_leftovers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <optional>
#include <string_view>

#include "base/handles.hpp"
#include "fs/dir_handle.hpp"
#include "fs/file_system.hpp"
#include "fs/path.hpp"

namespace kelvarin {

namespace {

constexpr std::string_view kSiblingMark = ".tmp-";

// The number that text holds in decimal, if it is one of 1 to 10 digits of at most `limit`:
// no sign, no blank, nothing after the digits.
std::optional<unsigned long long> decimal(std::string_view text, unsigned long long limit) {
  if (text.size() > 10) return std::nullopt;
  unsigned long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || stop != end || value > limit) return std::nullopt;
  return value;
}

// The process that made the file `entry`, when it is one of ReplaceFile's new files for `name`.
std::optional<pid_t> siblingOwner(std::string_view entry, std::string_view name) {
  if (entry.size() <= 1 + name.size() + kSiblingMark.size() || entry[0] != '.' ||
      entry.substr(1, name.size()) != name ||
      entry.substr(1 + name.size(), kSiblingMark.size()) != kSiblingMark) {
    return std::nullopt;
  }
  const std::string_view rest = entry.substr(1 + name.size() + kSiblingMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto pid = decimal(rest.substr(0, dash), INT_MAX);
  if (!pid || *pid == 0 || !decimal(rest.substr(dash + 1), UINT_MAX)) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

bool isRunning(pid_t pid) {
  if (pid == getpid()) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

std::string ReplaceSiblingPath(const std::string& path, pid_t pid, unsigned n) {
  const std::string name = NameOf(path);
  return path.substr(0, path.size() - name.size()) + "." + name + std::string(kSiblingMark) +
         std::to_string(pid) + "-" + std::to_string(n);
}

void RemoveReplaceLeftovers(const std::string& path, const Time& before) {
  const std::string name = NameOf(path);
  const Dir dir(opendir(FolderOf(path).c_str()));
  if (dir == nullptr) return;
  const int fd = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    const auto owner = siblingOwner(entry->d_name, name);
    if (!owner) continue;
    struct stat st {};
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    const bool older = ModTime(st, Zone::UTC()).Sub(before) < 0;
    if (older && !isRunning(*owner)) unlinkat(fd, entry->d_name, 0);
  }
}

}  // namespace kelvarin
