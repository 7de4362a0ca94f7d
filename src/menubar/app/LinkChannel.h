// The user-private channel through which a second start of the helper (the
// "corvanehelper" link handler) hands its links to the running instance and
// exits before it would start a second socket service.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace corvane::menubar {

class LinkChannel {
 public:
  // "$XDG_RUNTIME_DIR/corvanehelper/links"; none without a runtime folder.
  static std::optional<std::string> defaultPath();

  // Sends the links to a running instance; false when none listens.
  static bool forward(const std::string& path, const std::vector<std::string>& links);

  // Listens at the path: its folder is made (mode 0700) when missing and
  // must belong to us with no access for others; a stale socket is
  // replaced, a live one is not.
  bool listen(const std::string& path);
  int fd() const { return listener_.get(); }
  // Accepts one sender of our own user and returns its links (each a line,
  // at most 64 KiB in all, lines with control characters dropped).
  std::vector<std::string> acceptLinks();

 private:
  platform::UniqueFd listener_;
};

inline constexpr std::size_t kLinkChannelLimit = 64 * 1024;

}  // namespace corvane::menubar
