#include "base/error.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace kelvarin {

Error Error::FromErrno(std::string_view operation, std::string_view path, int errnum) {
  std::string message;
  message.reserve(operation.size() + path.size() + 40);
  message.append(operation).append(" ").append(path).append(": ").append(ErrnoReason(errnum));
  return Error(std::move(message), errnum);
}

bool Error::IsNotExist() const { return failed_ && errnum_ == ENOENT; }

std::string ErrnoReason(int errnum) {
  // strerror_r has two incompatible signatures (GNU and XSI); strerror is enough for a
  // single-threaded tool and is the same call on every platform.
  std::string reason = std::strerror(errnum);
  // The C library capitalises the first word ("No such file or directory"); the tool's messages
  // are lower case. Only the first letter changes, so "Bad CPU type" keeps its acronym.
  if (!reason.empty() && std::isupper(static_cast<unsigned char>(reason[0])) &&
      !(reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[1])))) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

}  // namespace kelvarin
