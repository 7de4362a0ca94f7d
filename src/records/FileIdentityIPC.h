// The identity of one regular file: where it lives and when it changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/RecordCodec.h"

namespace corvane::records {

struct FileIdentityIPC {
  std::string path;
  std::int64_t device = 0;
  std::uint64_t inode = 0;
  std::optional<std::int64_t> privateSize;
  std::optional<double> createdAt;   // seconds since 1970
  std::optional<double> modifiedAt;  // seconds since 1970

  static constexpr auto fields() {
    return std::make_tuple(field("path", &FileIdentityIPC::path), field("device", &FileIdentityIPC::device),
                           field("inode", &FileIdentityIPC::inode),
                           field("privateSize", &FileIdentityIPC::privateSize),
                           field("createdAt", &FileIdentityIPC::createdAt),
                           field("modifiedAt", &FileIdentityIPC::modifiedAt));
  }
};

}  // namespace corvane::records
