// One installed simulator runtime image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/RecordCodec.h"

namespace corvane::records {

// Carries one runtime image's details to the JSON encoder. The list in fields() pairs each key
// text with its member and sets both the keys and their order in the output, so a member added
// without an entry there is not encoded.
struct SimulatorRuntimeImageIPC {
  std::string identifier;
  std::string platform;
  std::string version;
  std::string build;
  std::int64_t sizeBytes = 0;
  bool deletable = false;
  std::optional<std::string> lastUsedAt;  // internet date-time
  std::optional<std::string> imagePath;

  static constexpr auto fields() {
    using R = SimulatorRuntimeImageIPC;
    return std::make_tuple(field("identifier", &R::identifier), field("platform", &R::platform),
                           field("version", &R::version), field("build", &R::build),
                           field("sizeBytes", &R::sizeBytes), field("deletable", &R::deletable),
                           field("lastUsedAt", &R::lastUsedAt), field("imagePath", &R::imagePath));
  }
};

}  // namespace corvane::records
