// PNG thumbnails of image files, with the picture's orientation applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::service {

// The first image of the file scaled down (never up) so that neither side
// exceeds maxPixelSize, turned upright by its EXIF orientation, as PNG
// bytes. None when the path is not a regular file, is not an image the
// helper reads, or maxPixelSize is 0 or negative.
std::optional<std::vector<std::uint8_t>> generateThumbnail(const std::string& path,
                                                           std::int64_t maxPixelSize);

}  // namespace corvane::service
