// The SHA-256 digest of one file.
#pragma once

#include <string>

#include "records/RecordCodec.h"

namespace corvane::records {

struct FileHashIPC {
  std::string path;
  std::string hash;  // 64 lower-case hexadecimal digits

  static constexpr auto fields() {
    return std::make_tuple(field("path", &FileHashIPC::path), field("hash", &FileHashIPC::hash));
  }
};

}  // namespace corvane::records
