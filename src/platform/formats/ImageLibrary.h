// The image library (libvips), loaded and started on the first request that
// needs it, with its operation cache off (a changed file must never give a
// stale answer) and with only the loaders for ordinary pictures allowed.
// It is opened at run time, not linked: a helper that is never asked for a
// picture never maps it, nor the hundred libraries it brings.
#pragma once

#include <vips/vips.h>

#include <memory>
#include <string>

namespace corvane::platform {

// Loads and starts the library on first use; false when it could not.
bool imageLibraryReady();

// The library's calls the helper makes, with the library's own types.
struct ImageLibrary {
  decltype(&::vips_thumbnail_source) thumbnailSource = nullptr;
  decltype(&::vips_copy) copy = nullptr;
  decltype(&::vips_image_remove) imageRemove = nullptr;
  decltype(&::vips_pngsave_buffer) pngsaveBuffer = nullptr;
  decltype(&::vips_image_guess_interpretation) imageGuessInterpretation = nullptr;
  decltype(&::vips_image_get_typeof) imageGetTypeof = nullptr;
  decltype(&::vips_image_get_blob) imageGetBlob = nullptr;
  decltype(&::vips_image_get_width) imageGetWidth = nullptr;
  decltype(&::vips_image_get_height) imageGetHeight = nullptr;
  decltype(&::vips_image_new_from_source) imageNewFromSource = nullptr;
};

// Only once imageLibraryReady() has said true.
const ImageLibrary& imageLibrary();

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
