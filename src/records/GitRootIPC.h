// The project root found for one path.
#pragma once

#include <optional>
#include <string>

#include "records/RecordCodec.h"

namespace corvane::records {

struct GitRootIPC {
  std::string path;
  std::optional<std::string> gitRoot;

  static constexpr auto fields() {
    return std::make_tuple(field("path", &GitRootIPC::path), field("gitRoot", &GitRootIPC::gitRoot));
  }
};

}  // namespace corvane::records
