#pragma once

#include <expected>
#include <utility>

#include "teskar/base/error.hpp"

namespace teskar {

template <class T>
using Result = std::expected<T, Error>;

// Success of an operation that yields no value.
using Status = Result<void>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(error); }

namespace detail {
template <class T>
T unwrapResult(Result<T>&& result) {
  return std::move(*result);
}
inline void unwrapResult(Result<void>&&) {}
}  // namespace detail

}  // namespace teskar

// Evaluates a Result; on failure returns its error from the enclosing function,
// otherwise yields the value (nothing for Status).
#define TRY(expr)                                                                \
  ({                                                                             \
    auto teskar_try_result_ = (expr);                                            \
    if (!teskar_try_result_) return ::teskar::fail(teskar_try_result_.error());  \
    ::teskar::detail::unwrapResult(std::move(teskar_try_result_));               \
  })
