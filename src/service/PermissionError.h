// Which file errors are permission failures.
#pragma once

#include "platform/fs/FileError.h"

namespace corvane::service {

// The Cocoa codes 513, 257 and 256 and the POSIX codes 1 and 13.
bool isPermissionError(const platform::FileError& error);

}  // namespace corvane::service
