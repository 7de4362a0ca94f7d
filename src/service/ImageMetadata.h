// What the image reader reports about one image file: the wire record
// itself, so the socket hands it on as it is.
#pragma once

#include <optional>
#include <string>

#include "records/ImageMetadataIPC.h"

namespace corvane::service {

using ImageMetadata = records::ImageMetadataIPC;

// None when the path is not a regular file or not an image the helper reads.
std::optional<ImageMetadata> getImageMetadata(const std::string& path);

}  // namespace corvane::service
