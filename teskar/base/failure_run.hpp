#pragma once

// A failure said once for as long as it lasts.
#include "teskar/base/error.hpp"

namespace teskar {

// Said when it starts or its error changes, forgotten at the next success.
struct FailureRun {
  Error error{};
  bool failing = false;

  // Whether `error` is to be said now (and notes it).
  bool starts(Error failed) {
    const bool said = failing && error == failed;
    error = failed;
    failing = true;
    return !said;
  }
  void ends() { failing = false; }
};

}  // namespace teskar
