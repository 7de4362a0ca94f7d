// The image library (libvips), started once for the process with its
// operation cache off (a changed file must never give a stale answer) and
// with only the loaders for ordinary pictures allowed.
#pragma once

#include <vips/vips.h>

#include <memory>
#include <string>

namespace corvane::platform {

// Starts the library on first use; false when it could not start.
bool imageLibraryReady();

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using VipsRef = std::unique_ptr<T, GObjectUnref>;

// A source on the file at the path, only when it is a regular file; null for
// anything else (the library never sees a FIFO or a device). The source
// keeps its own descriptor, so the file it reads is the one checked.
VipsRef<VipsSource> openRegularImageSource(const std::string& path);

}  // namespace corvane::platform
