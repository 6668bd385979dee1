#include "fs/dir_handle.hpp"

namespace kelvarin {

void DirCloser::operator()(DIR* dir) const { ::closedir(dir); }

}  // namespace kelvarin
