// One stored earlier version of a document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/RecordCodec.h"

namespace corvane::records {

struct DocumentVersionSnapshotIPC {
  std::string appName;
  std::string documentPath;
  std::string documentName;
  std::string versionPath;
  std::int64_t size = 0;
  // No value means no date is given, which differs from an empty text.
  std::optional<std::string> dateString;  // internet date-time

  // Pairs each member with its name by hand, so a new member stays out of the tuple until it is
  // added here.
  static constexpr auto fields() {
    using R = DocumentVersionSnapshotIPC;
    return std::make_tuple(field("appName", &R::appName), field("documentPath", &R::documentPath),
                           field("documentName", &R::documentName), field("versionPath", &R::versionPath),
                           field("size", &R::size), field("dateString", &R::dateString));
  }
};

}  // namespace corvane::records
