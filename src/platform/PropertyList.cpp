/*
 * Wraps a libplist tree in an owning object, with bounded reading, type-checked look-ups and
 * atomic replacement on disk. readFile checks and loads the bytes and passes them to parse, which
 * takes ownership of the resulting root. Look-ups borrow nodes from that root and return copies,
 * so results outlive the list. setArray moves other lists' trees into this one, and writeFile
 * serialises the whole root.
 */
#include "platform/PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/SystemPath.h"
#include "platform/UniqueFd.h"

namespace corvane::platform {

// Frees the node with its children, so only a root that belongs to no other tree may be held by
// root_.
void PropertyList::Free::operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }

std::optional<PropertyList> PropertyList::readFile(const std::string& path) {
  // O_NONBLOCK: a FIFO planted in a bundle must not hang the caller.
  UniqueFd fd = openPath(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::nullopt;
  struct stat status{};
  // Checking the open descriptor rather than the path ensures that the file tested is the one
  // read.
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // Refused before the buffer is allocated, so a huge file costs no memory.
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > kMaxFileSize)
    return std::nullopt;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    // A signal interrupted the read before any data arrived; try again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  // If the file shrank after fstat, the loop ends early; cutting the buffer keeps the unused zero
  // bytes from the parser.
  bytes.resize(have);
  return parse(bytes);
}

std::optional<PropertyList> PropertyList::parse(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > kMaxFileSize) return std::nullopt;
  plist_t root = nullptr;
  // The size limit above keeps the length within 32 bits. Failure is recognised by root still
  // being null.
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (root == nullptr) return std::nullopt;
  return PropertyList(root);
}

bool PropertyList::isDictionary() const {
  return plist_get_node_type(static_cast<plist_t>(root_.get())) == PLIST_DICT;
}

std::optional<std::string> PropertyList::string(const std::string& key) const {
  if (!isDictionary()) return std::nullopt;
  // The node still belongs to the dictionary and must not be freed here.
  plist_t node = plist_dict_get_item(static_cast<plist_t>(root_.get()), key.c_str());
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) return std::string();
  // Uses the reported length instead of searching for a terminator.
  return std::string(text, static_cast<std::size_t>(length));
}

std::optional<bool> PropertyList::boolean(const std::string& key) const {
  if (!isDictionary()) return std::nullopt;
  plist_t node = plist_dict_get_item(static_cast<plist_t>(root_.get()), key.c_str());
  // A value of another type counts as absent, so callers can tell it from a stored false.
  if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
  uint8_t value = 0;
  plist_get_bool_val(node, &value);
  return value != 0;
}

namespace {

// The top-level dictionary's array under the key, if it is one.
plist_t arrayMember(plist_t root, const std::string& key) {
  if (plist_get_node_type(root) != PLIST_DICT) return nullptr;
  plist_t node = plist_dict_get_item(root, key.c_str());
  if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY) return nullptr;
  return node;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    // write may also accept only part of the data, so the loop advances by what was taken until
    // nothing remains.
    if (written < 0 && errno == EINTR) continue;
    // A zero result sets no errno, yet the caller reports errno as the cause, so one is supplied.
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> PropertyList::stringArray(const std::string& key) const {
  plist_t array = arrayMember(static_cast<plist_t>(root_.get()), key);
  if (array == nullptr) return std::nullopt;
  std::vector<std::string> texts;
  const uint32_t count = plist_array_get_size(array);
  for (uint32_t i = 0; i < count; ++i) {
    plist_t element = plist_array_get_item(array, i);
    // One element of another type rejects the whole array; an empty array gives an empty list, not
    // none.
    if (plist_get_node_type(element) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(element, &length);
    texts.emplace_back(text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(length)));
  }
  return texts;
}

std::optional<std::vector<PropertyList>> PropertyList::dictionaryArray(const std::string& key) const {
  plist_t array = arrayMember(static_cast<plist_t>(root_.get()), key);
  if (array == nullptr) return std::nullopt;
  std::vector<PropertyList> dictionaries;
  const uint32_t count = plist_array_get_size(array);
  dictionaries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    plist_t element = plist_array_get_item(array, i);
    if (plist_get_node_type(element) != PLIST_DICT) return std::nullopt;
    // The copy gives each result its own root. Wrapping the borrowed element would free it twice,
    // once here and once with the parent tree.
    dictionaries.push_back(PropertyList(plist_copy(element)));
  }
  return dictionaries;
}

void PropertyList::setArray(const std::string& key, std::vector<PropertyList> elements) {
  // Returning before anything is released leaves the elements to be freed by their own
  // destructors.
  if (!isDictionary()) return;
  plist_t array = plist_new_array();
  // release hands each tree to the array, and the dictionary then takes the array; keeping
  // ownership here as well would cause a double free.
  for (auto& element : elements) plist_array_append_item(array, element.root_.release());
  plist_dict_set_item(static_cast<plist_t>(root_.get()), key.c_str(), array);
}

int PropertyList::writeFile(const std::string& path) const {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(static_cast<plist_t>(root_.get()), &xml, &length);
  if (xml == nullptr) return EINVAL;
  // libplist allocated the text, so its own function must free it, on each return path below.
  const std::unique_ptr<char, void (*)(char*)> text(xml, plist_to_xml_free);

  // mkostemp replaces the six X characters in place. Staying in the same folder keeps the later
  // rename on one file system, which rename requires.
  std::string temporary = path + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return errno;
  int failure = 0;
  struct stat old{};
  // mkostemp creates the file for its owner only, so an existing file's mode is copied over; with
  // no old file the owner-only mode remains. From here on, each step runs only if the earlier ones
  // succeeded, and failure keeps the first error.
  if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd.get(), old.st_mode & 07777) != 0) failure = errno;
  if (failure == 0 && !writeAll(fd.get(), xml, length)) failure = errno;
  // The data is flushed before the rename, so that a crash does not leave the final name pointing
  // at unwritten contents.
  if (failure == 0 && ::fsync(fd.get()) != 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  // The error is already saved, so unlink changing errno does not matter.
  if (failure != 0) ::unlink(temporary.c_str());
  return failure;
}

}  // namespace corvane::platform
