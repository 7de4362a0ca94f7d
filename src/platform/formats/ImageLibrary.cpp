#include "platform/formats/ImageLibrary.h"

#include "platform/fs/RegularFile.h"

namespace corvane::platform {

bool imageLibraryReady() {
  static const bool ready = [] {
    if (VIPS_INIT("CorvaneHelper") != 0) return false;
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    // Loaders marked untrusted (ImageMagick, PDF, SVG, raw and scientific
    // formats and the like) are not hardened against hostile files.
    vips_block_untrusted_set(TRUE);
    // The library's own text matrix format would read some plain text files
    // as images; it is no picture format.
    vips_operation_block_set("VipsForeignLoadMatrix", TRUE);
    return true;
  }();
  return ready;
}

VipsRef<VipsSource> openRegularImageSource(const std::string& path) {
  if (!imageLibraryReady()) return nullptr;
  struct stat status {};
  UniqueFd fd = openRegularFileForReading(path, &status);
  // An empty file is no image, and the library cannot map one.
  if (!fd || status.st_size == 0) return nullptr;
  // The source duplicates the descriptor; ours closes when this returns.
  return VipsRef<VipsSource>(vips_source_new_from_descriptor(fd.get()));
}

}  // namespace corvane::platform
