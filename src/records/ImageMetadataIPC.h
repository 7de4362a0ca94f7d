// What the image reader reports about one image file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/RecordCodec.h"

namespace corvane::socket {

struct ImageMetadataIPC {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<std::string> colorModel;
  std::optional<std::string> colorProfileName;
  std::optional<std::string> createdAt;   // internet date-time
  std::optional<std::string> modifiedAt;  // internet date-time
  std::optional<std::string> capturedAt;  // internet date-time

  static constexpr auto fields() {
    return std::make_tuple(field("width", &ImageMetadataIPC::width), field("height", &ImageMetadataIPC::height),
                           field("colorModel", &ImageMetadataIPC::colorModel),
                           field("colorProfileName", &ImageMetadataIPC::colorProfileName),
                           field("createdAt", &ImageMetadataIPC::createdAt),
                           field("modifiedAt", &ImageMetadataIPC::modifiedAt),
                           field("capturedAt", &ImageMetadataIPC::capturedAt));
  }
};

}  // namespace corvane::socket
