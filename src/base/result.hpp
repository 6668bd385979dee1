// Result<T>: a value together with an Error, taken apart with structured bindings:
//   auto [value, err] = provider.LoadState(ctx);
//   if (err) return Errorf("error loading state: %s", err);
// When err is set, value holds its type's zero value and is not to be used.
#pragma once

#include "base/error.hpp"

namespace kelvarin {

template <class T>
struct Result {
  T value{};
  Error err;
};

}  // namespace kelvarin
