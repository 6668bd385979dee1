// Result<T>: a value together with an Error, taken apart with structured bindings:
//   auto [value, err] = provider.LoadState(ctx);
//   if (err) return Errorf("error loading state: %s", err);
// It is made from either half: `return state;` succeeds with a value, `return err;` fails, and
// then value holds its type's zero value and is not to be used.
#pragma once

#include <utility>

#include "base/error.hpp"

namespace kelvarin {

template <class T>
struct [[nodiscard]] Result {
  T value{};
  Error err;

  // Success with T's zero value.
  Result() = default;
  // Success with value. Both halves convert implicitly, so that a return names just one.
  Result(T v) : value(std::move(v)) {}
  // Failure; value is T's zero value.
  Result(Error e) : err(std::move(e)) {}
};

}  // namespace kelvarin
