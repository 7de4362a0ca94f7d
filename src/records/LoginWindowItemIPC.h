// One program the login window starts for the user, as listed for the main
// application.
#pragma once

#include <string>

#include "records/RecordCodec.h"

namespace corvane::records {

struct LoginWindowItemIPC {
  std::string path;
  bool targetExists = false;

  static constexpr auto fields() {
    return std::make_tuple(field("path", &LoginWindowItemIPC::path),
                           field("targetExists", &LoginWindowItemIPC::targetExists));
  }
};

}  // namespace corvane::records
