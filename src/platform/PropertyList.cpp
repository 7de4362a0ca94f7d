#include "platform/PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/UniqueFd.h"

namespace corvane::platform {

void PropertyList::Free::operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }

std::optional<PropertyList> PropertyList::readFile(const std::string& path) {
  // O_NONBLOCK: a FIFO planted in a bundle must not hang the caller.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat status{};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > kMaxFileSize)
    return std::nullopt;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return parse(bytes);
}

std::optional<PropertyList> PropertyList::parse(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > kMaxFileSize) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (root == nullptr) return std::nullopt;
  return PropertyList(root);
}

bool PropertyList::isDictionary() const {
  return plist_get_node_type(static_cast<plist_t>(root_.get())) == PLIST_DICT;
}

std::optional<std::string> PropertyList::string(const std::string& key) const {
  if (!isDictionary()) return std::nullopt;
  plist_t node = plist_dict_get_item(static_cast<plist_t>(root_.get()), key.c_str());
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) return std::string();
  return std::string(text, static_cast<std::size_t>(length));
}

std::optional<bool> PropertyList::boolean(const std::string& key) const {
  if (!isDictionary()) return std::nullopt;
  plist_t node = plist_dict_get_item(static_cast<plist_t>(root_.get()), key.c_str());
  if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
  uint8_t value = 0;
  plist_get_bool_val(node, &value);
  return value != 0;
}

}  // namespace corvane::platform
