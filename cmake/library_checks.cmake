# The C++ library's own run-time checks for a checked build, as the library at hand spells them:
#   libstdc++           _GLIBCXX_ASSERTIONS
#   libc++ 18 and later _LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_EXTENSIVE
#   libc++ 15 to 17     _LIBCPP_ENABLE_ASSERTIONS=1 (libc++ 19 refuses it)
#   libc++ 14           _LIBCPP_DEBUG=0, its basic assertions (1 would add checks that change
#                       the library's layout)
# Each is tried with the project's compiler and flags (the libc++ preset's -stdlib=libc++, the
# macOS cross-build's toolchain): the first whose test program compiles and links is taken. A
# library that knows none of them gets none, and configuring says so.
include(CheckCXXSourceCompiles)

function(kelvarin_library_checks out)
  set(candidates
      "_GLIBCXX_ASSERTIONS|defined(__GLIBCXX__)"
      "_LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_EXTENSIVE|_LIBCPP_VERSION >= 180000"
      "_LIBCPP_ENABLE_ASSERTIONS=1|_LIBCPP_VERSION >= 150000 && _LIBCPP_VERSION < 180000"
      "_LIBCPP_DEBUG=0|_LIBCPP_VERSION < 150000")
  set(index 0)
  foreach(candidate IN LISTS candidates)
    string(REPLACE "|" ";" parts "${candidate}")
    list(GET parts 0 definition)
    list(GET parts 1 condition)
    set(CMAKE_REQUIRED_DEFINITIONS "-D${definition}")
    set(CMAKE_REQUIRED_QUIET ON)
    # The library's version macros come with any of its headers; the vector's index is checked in
    # a checked library, so the program also shows that what the checks call is there to link.
    check_cxx_source_compiles("
      #include <vector>
      #if !(${condition})
      #error not this library
      #endif
      int main(int argc, char**) { std::vector<int> v(2); return v[static_cast<unsigned>(argc) % 2]; }"
      KELVARIN_LIBRARY_CHECK_${index})
    if(KELVARIN_LIBRARY_CHECK_${index})
      message(STATUS "Checked build: the C++ library's checks by ${definition}")
      set(${out} "${definition}" PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  message(STATUS "Checked build: the C++ library at hand offers no checks this build knows")
  set(${out} "" PARENT_SCOPE)
endfunction()
