// One local iOS device backup, as the backup scan reports it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/RecordCodec.h"

namespace corvane::records {

struct IOSBackupIPC {
  std::string path;
  std::string deviceName;
  std::optional<double> lastBackupDate;  // seconds since 1970
  std::int64_t size = 0;                 // allocated bytes of the whole tree

  static constexpr auto fields() {
    using R = IOSBackupIPC;
    return std::make_tuple(field("path", &R::path), field("deviceName", &R::deviceName),
                           field("lastBackupDate", &R::lastBackupDate), field("size", &R::size));
  }
};

}  // namespace corvane::records
