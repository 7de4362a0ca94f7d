// The outcome of a signing operation: a value, or a message saying why there
// is none. Used by the signing tool, the verifier and the tests alike.
#pragma once

#include <string>

#include "platform/Result.h"

namespace corvane::platform::codesign {

// Why a signing operation failed, in words for the person running it.
struct Failure {
  std::string message;
};

template <class T>
using Result = platform::Result<T, Failure>;
using Status = platform::Result<void, Failure>;

}  // namespace corvane::platform::codesign
