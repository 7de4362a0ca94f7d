/*
 * Passes links between processes of one user over a local socket, one link per line. The sender's
 * forward() connects, writes everything and ends its side; the receiver calls listen() and then
 * serve(), whose thread reads one sender at a time. Both ends derive the socket's path from the
 * container folder, so they must name the same one. The callback runs on the server thread.
 */
#include "menubar/app/LinkChannel.h"

#include <filesystem>

#include "platform/Result.h"
#include "platform/data/Sha256.h"
#include "platform/fs/ResolvedPath.h"
#include "platform/ipc/LocalSocket.h"
#include "platform/ipc/SendAll.h"
#include "platform/runtime/Environment.h"
#include "platform/user/HomeFolders.h"

namespace corvane::menubar {

namespace {

// Unsigned, so UTF-8 bytes from 0x80 up pass; as negative chars they would count as below 0x20.
bool hasControlCharacters(const std::string& line) {
  for (const unsigned char c : line)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

std::optional<std::string> LinkChannel::defaultPath(const std::string& container) {
  const auto runtime = platform::environmentVariable("XDG_RUNTIME_DIR");
  if (!runtime || !runtime->starts_with('/')) return std::nullopt;
  return pathIn(*runtime, container);
}

std::string LinkChannel::pathIn(const std::string& runtimeFolder, const std::string& container) {
  std::filesystem::path folder = container;
  if (folder.is_relative()) folder = std::filesystem::path(platform::currentFolder()) / folder;
  // Different spellings must hash alike: under "/home/u", "data/../box/" becomes "/home/u/box/"
  // and then "/home/u/box". Symbolic links are not resolved.
  std::string text = folder.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  platform::Sha256 hash;
  hash.update(text.data(), text.size());
  const auto digest = hash.finish();
  const std::string name = digest ? platform::lowercaseHex(digest->data(), 8) : std::string("0000000000000000");
  return runtimeFolder + "/corvanehelper/links-" + name;
}

// True means an instance was reached, not that it took the links.
bool LinkChannel::forward(const std::string& path, const std::vector<std::string>& links) {
  const platform::UniqueFd fd = platform::connectLocalSocket(path);
  if (!fd) return false;
  std::string message;
  for (const auto& link : links) {
    // The receiver would split such a link in two.
    if (link.find('\n') != std::string::npos) continue;
    message += link;
    message += '\n';
  }
  if (message.size() > kLinkChannelLimit) message.resize(0);
  // The running instance is there; the links are best effort.
  platform::ignoreResult(platform::sendAll(fd.get(), message), "the links are best effort");
  platform::ignoreResult(platform::endSending(fd.get()), "the peer sees the end when the socket closes anyway");
  return true;
}

bool LinkChannel::listen(const std::string& path) {
  auto listener = platform::LocalListener::inPrivateFolder(path, 8);
  if (!listener) return false;
  listener_ = std::move(listener);
  return true;
}

LinkChannel::~LinkChannel() { stopServing(); }

void LinkChannel::serve(std::function<void(std::vector<std::string>)> deliver) {
  // Made before the thread starts, which waits on it from its first step.
  stop_ = platform::Wakeup::create();
  if (!stop_ || !listener_) return;
  server_ = std::thread([this, deliver = std::move(deliver)] {
    while (stop_.waitForReadable(listener_.fd()) == platform::Wakeup::Waited::readable) {
      auto links = acceptLinks();
      if (!links.empty()) deliver(std::move(links));
    }
  });
}

void LinkChannel::stopServing() {
  if (!server_.joinable()) return;
  stop_.signal();
  // Waits for a sender being read and a running callback, so the callback itself must not call
  // this.
  server_.join();
}

std::vector<std::string> LinkChannel::acceptLinks() {
  const platform::UniqueFd peer = listener_.accept();
  if (!peer || platform::peerUserId(peer.get()) != platform::realUserId()) return {};
  // One deadline for everything the sender has to say: one that trickles
  // bytes is dropped when it passes.
  const auto received =
      platform::readUntilEnd(peer.get(), kLinkChannelLimit, std::chrono::steady_clock::now() + kSenderDeadline);
  if (!received) return {};
  const std::string& bytes = *received;
  std::vector<std::string> links;
  std::size_t start = 0;
  while (start < bytes.size()) {
    auto end = bytes.find('\n', start);
    // A last line without a newline still counts: "a\n\nb" gives "a", an empty line that is
    // dropped, and "b".
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && !hasControlCharacters(line)) links.push_back(std::move(line));
    start = end + 1;
  }
  return links;
}

}  // namespace corvane::menubar
