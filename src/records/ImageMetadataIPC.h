// What the image reader reports about one image file: pixel size, colour
// model and profile, and its file and capture dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/RecordCodec.h"

namespace corvane::records {

struct ImageMetadataIPC {
  // Pixels of the first image as stored, before any EXIF orientation.
  std::int64_t width = 0;
  std::int64_t height = 0;
  // "RGB", "Gray", "CMYK" or "Lab"; none for any other model.
  std::optional<std::string> colorModel;
  // The description of the embedded ICC profile.
  std::optional<std::string> colorProfileName;
  // The file's birth and modification times, internet date-time text.
  std::optional<std::string> createdAt;
  std::optional<std::string> modifiedAt;
  // EXIF DateTimeOriginal read as UTC, internet date-time text.
  std::optional<std::string> capturedAt;

  friend bool operator==(const ImageMetadataIPC&, const ImageMetadataIPC&) = default;

  static constexpr auto fields() {
    return std::make_tuple(field("width", &ImageMetadataIPC::width), field("height", &ImageMetadataIPC::height),
                           field("colorModel", &ImageMetadataIPC::colorModel),
                           field("colorProfileName", &ImageMetadataIPC::colorProfileName),
                           field("createdAt", &ImageMetadataIPC::createdAt),
                           field("modifiedAt", &ImageMetadataIPC::modifiedAt),
                           field("capturedAt", &ImageMetadataIPC::capturedAt));
  }
};

}  // namespace corvane::records
