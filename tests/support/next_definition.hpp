// Replacing a C library call in one test program, to fail it or to watch it.
//
// A test program may define a function of the C library under the library's own name:
//
//   extern "C" ssize_t read(int fd, void* buf, size_t n) {
//     static const auto real = testing::NextDefinition<decltype(::read)>("read");
//     if (plantedFault) { errno = EIO; return -1; }
//     return real(fd, buf, n);
//   }
//
// Why it works: the tool's code is linked into the test program from static libraries, so the
// linker binds each of the tool's calls of read to the program's own definition, which it finds
// before any shared library. The definition reaches the C library's read through
// NextDefinition, which asks the dynamic linker for the next definition of the name after this
// program's (dlsym with RTLD_NEXT). The same holds on Linux and on macOS.
//
// Where it does not:
// - calls made inside a shared library, the C library included, are bound there and never reach
//   the program's definition: fopen's own open, the child that posix_spawn starts, and on macOS
//   every call of a system library (two-level namespaces bind them to libSystem);
// - a name that the system's headers give another symbol: on macOS on x86_64, readdir is the
//   symbol readdir$INODE64, and a lookup of "readdir" finds an older function of another
//   structure. Replace such a call only where its symbol is its name (the tests do so on Linux);
// - a program linked statically, which has no dynamic linker to ask (the tests never are);
// - a call the compiler makes no call of (a built-in it expands in place).
// Under a sanitizer that intercepts the same call, the next definition is the sanitizer's, which
// goes on to the C library's: the replacement still works.
//
// operator new and operator delete need none of this: the language lets a program replace them.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace kelvarin::testing {

// The definition of the C library function `name` that this program's definition of it hides,
// as a pointer of the function's type (give the type as decltype(::name)). A name that nothing
// after the program defines stops the program with a message: the test could not do what it
// says.
template <class Function>
Function* NextDefinition(const char* name) {
  void* next = dlsym(RTLD_NEXT, name);
  if (next == nullptr) {
    std::fprintf(stderr, "no definition of %s after this program's\n", name);
    std::abort();
  }
  return reinterpret_cast<Function*>(next);
}

}  // namespace kelvarin::testing
