#include "service/Thumbnails.h"

#include <algorithm>

#include "platform/formats/ImageLibrary.h"

namespace corvane::service {

using platform::VipsRef;

std::optional<std::vector<std::uint8_t>> generateThumbnail(const std::string& path,
                                                           std::int64_t maxPixelSize) {
  if (maxPixelSize <= 0) return std::nullopt;
  const VipsRef<VipsSource> source = platform::openRegularImageSource(path);
  if (!source) return std::nullopt;
  const platform::ImageLibrary& vips = platform::imageLibrary();

  // Scaling down only, so a size beyond the library's largest coordinate
  // gives the same picture as that coordinate.
  const int size = static_cast<int>(std::min<std::int64_t>(maxPixelSize, VIPS_MAX_COORD));
  VipsImage* raw = nullptr;
  if (vips.thumbnailSource(source.get(), &raw, size, "height", size, "size", VIPS_SIZE_DOWN, nullptr) != 0) {
    return std::nullopt;
  }
  const VipsRef<VipsImage> scaled(raw);
  // The picture and its colour profile only: capture data, GPS positions and
  // the like stay out of the thumbnail. Metadata is changed on a copy, never
  // on an image the pipeline may share.
  if (vips.copy(scaled.get(), &raw, nullptr) != 0) return std::nullopt;
  const VipsRef<VipsImage> thumbnail(raw);
  for (const char* field : {VIPS_META_EXIF_NAME, VIPS_META_XMP_NAME, VIPS_META_IPTC_NAME,
                            VIPS_META_PHOTOSHOP_NAME}) {
    vips.imageRemove(thumbnail.get(), field);
  }

  void* buffer = nullptr;
  size_t length = 0;
  if (vips.pngsaveBuffer(thumbnail.get(), &buffer, &length, nullptr) != 0) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t> png(bytes, bytes + length);
  g_free(buffer);
  return png;
}

}  // namespace corvane::service
