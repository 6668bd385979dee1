# Build rules for zig-macos.cmake, read after the platform's own (CMAKE_USER_MAKE_RULES_OVERRIDE).
foreach(lang C CXX)
  # Zig's linker takes no -v: the compiler's own -v is enough to find its implicit folders.
  set(CMAKE_${lang}_VERBOSE_FLAG "-v")
  # Archives in the BSD format of macOS, indexed by the archiver itself (no Apple ranlib here).
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qc --format=darwin <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> q --format=darwin <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_AR> s <TARGET>")
endforeach()
