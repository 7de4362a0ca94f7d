#include "platform/formats/ImageLibrary.h"

#include <dlfcn.h>

#include "platform/fs/RegularFile.h"

namespace corvane::platform {

namespace {

// The calls made only here, while starting the library and opening sources.
struct StartCalls {
  decltype(&::vips_version) version = nullptr;
  decltype(&::vips_init) init = nullptr;
  decltype(&::vips_cache_set_max) cacheSetMax = nullptr;
  decltype(&::vips_cache_set_max_mem) cacheSetMaxMem = nullptr;
  decltype(&::vips_cache_set_max_files) cacheSetMaxFiles = nullptr;
  decltype(&::vips_block_untrusted_set) blockUntrustedSet = nullptr;
  decltype(&::vips_operation_block_set) operationBlockSet = nullptr;
  decltype(&::vips_source_new_from_descriptor) sourceNewFromDescriptor = nullptr;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

ImageLibrary calls;
StartCalls start;

bool load() {
  // The library this was built against, by its versioned name only.
  void* library = ::dlopen(CORVANE_VIPS_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  const bool resolved =
      resolve(library, "vips_version", start.version) && resolve(library, "vips_init", start.init) &&
      resolve(library, "vips_cache_set_max", start.cacheSetMax) &&
      resolve(library, "vips_cache_set_max_mem", start.cacheSetMaxMem) &&
      resolve(library, "vips_cache_set_max_files", start.cacheSetMaxFiles) &&
      resolve(library, "vips_block_untrusted_set", start.blockUntrustedSet) &&
      resolve(library, "vips_operation_block_set", start.operationBlockSet) &&
      resolve(library, "vips_source_new_from_descriptor", start.sourceNewFromDescriptor) &&
      resolve(library, "vips_thumbnail_source", calls.thumbnailSource) &&
      resolve(library, "vips_copy", calls.copy) && resolve(library, "vips_image_remove", calls.imageRemove) &&
      resolve(library, "vips_pngsave_buffer", calls.pngsaveBuffer) &&
      resolve(library, "vips_image_guess_interpretation", calls.imageGuessInterpretation) &&
      resolve(library, "vips_image_get_typeof", calls.imageGetTypeof) &&
      resolve(library, "vips_image_get_blob", calls.imageGetBlob) &&
      resolve(library, "vips_image_get_width", calls.imageGetWidth) &&
      resolve(library, "vips_image_get_height", calls.imageGetHeight) &&
      resolve(library, "vips_image_new_from_source", calls.imageNewFromSource);
  // Kept loaded for the life of the process once opened: its types stay
  // registered with GObject.
  if (!resolved) return false;
  // The interface this was compiled against (what VIPS_INIT checks).
  if (start.version(3) - start.version(5) != VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE) return false;
  return start.init("CorvaneHelper") == 0;
}

}  // namespace

bool imageLibraryReady() {
  static const bool ready = [] {
    if (!load()) return false;
    start.cacheSetMax(0);
    start.cacheSetMaxMem(0);
    start.cacheSetMaxFiles(0);
    // Loaders marked untrusted (ImageMagick, PDF, SVG, raw and scientific
    // formats and the like) are not hardened against hostile files.
    start.blockUntrustedSet(TRUE);
    // The library's own text matrix format would read some plain text files
    // as images; it is no picture format.
    start.operationBlockSet("VipsForeignLoadMatrix", TRUE);
    return true;
  }();
  return ready;
}

const ImageLibrary& imageLibrary() { return calls; }

VipsRef<VipsSource> openRegularImageSource(const std::string& path) {
  if (!imageLibraryReady()) return nullptr;
  struct stat status {};
  UniqueFd fd = openRegularFileForReading(path, &status);
  // An empty file is no image, and the library cannot map one.
  if (!fd || status.st_size == 0) return nullptr;
  // The source duplicates the descriptor; ours closes when this returns.
  return VipsRef<VipsSource>(start.sourceNewFromDescriptor(fd.get()));
}

}  // namespace corvane::platform
