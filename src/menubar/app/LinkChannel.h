// The user-private channel through which a second start of the helper (the
// "corvanehelper" link handler) hands its links to the running instance and
// exits before it would start a second socket service. One helper runs per
// group container, so each container has its own channel: helpers of two
// containers in one session run side by side, each with its own links.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/LocalListener.h"

namespace corvane::menubar {

class LinkChannel {
 public:
  LinkChannel() = default;
  // Stops serving and removes the socket file, unless another file has
  // taken its place since.
  ~LinkChannel();
  LinkChannel(const LinkChannel&) = delete;
  LinkChannel& operator=(const LinkChannel&) = delete;

  // The channel of the helper of a group container:
  // pathIn($XDG_RUNTIME_DIR, container); none without a runtime folder.
  static std::optional<std::string> defaultPath(const std::string& container);
  // "<runtime>/corvanehelper/links-" followed by 16 lower-case hexadecimal
  // digits of the SHA-256 of the container's path (made absolute and
  // lexically normal, without a trailing "/"), short enough for a socket
  // address whatever the container's path.
  static std::string pathIn(const std::string& runtimeFolder, const std::string& container);

  // Sends the links to a running instance; false when none listens.
  static bool forward(const std::string& path, const std::vector<std::string>& links);

  // Listens at the path: its folder is made (mode 0700) when missing and
  // must belong to us with no access for others; a stale socket is
  // replaced, a live one is not.
  bool listen(const std::string& path);
  int fd() const { return listener_.fd(); }
  // Accepts one sender of our own user and returns its links (each a line,
  // at most 64 KiB in all, lines with control characters dropped). A sender
  // that has not sent everything within kSenderDeadline is dropped.
  std::vector<std::string> acceptLinks();
  // Accepts senders on a thread of its own, so a sender that stalls holds up
  // nothing else, and gives each sender's links to deliver (on that thread).
  void serve(std::function<void(std::vector<std::string>)> deliver);

 private:
  void stopServing();

  platform::LocalListener listener_;
  platform::Wakeup stop_;  // ends serve()'s thread
  std::thread server_;
};

inline constexpr std::chrono::milliseconds kSenderDeadline{2000};

inline constexpr std::size_t kLinkChannelLimit = 64 * 1024;

}  // namespace corvane::menubar
