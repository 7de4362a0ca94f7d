/*
 * Reads a property list, binary or XML, into a tree of nodes, answers typed lookups on its top
 * dictionary, and writes it back as XML. Lookups go through one member search and give nothing
 * when the key is missing or its value has another kind. Nodes are not changed once built, so
 * lists can share subtrees, and an edit builds a new root instead. Saving replaces the target by
 * renaming a finished temporary file.
 */
#include "platform/formats/PropertyList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/formats/PropertyListNode.h"
#include "platform/fs/SystemPath.h"
#include "platform/fs/RegularFile.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

// The limits are declared both here and with the node code; the build stops if the two drift
// apart.
static_assert(PropertyList::kMaxDepth == plist::kMaxDepth && PropertyList::kMaxValues == plist::kMaxValues);

std::optional<PropertyList> PropertyList::readFile(const std::string& path) {
  // Only a regular file: a FIFO planted in a bundle must not hang the caller.
  const auto bytes = readRegularFile(path, kMaxFileSize);
  if (!bytes) return std::nullopt;
  return parse(*bytes);
}

std::optional<PropertyList> PropertyList::parse(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > kMaxFileSize) return std::nullopt;
  // The first six bytes choose the parser: "bplist" means binary, and anything else is tried as
  // XML.
  auto root = bytes.starts_with("bplist") ? plist::parseBinary(bytes) : plist::parseXml(bytes);
  if (!root) return std::nullopt;
  return PropertyList(std::move(root));
}

bool PropertyList::isDictionary() const { return root_->kind == plist::Kind::dictionary; }

const plist::Node* PropertyList::member(const std::string& key) const {
  if (!isDictionary()) return nullptr;
  for (const auto& [name, value] : root_->members)
    if (name == key) return value.get();
  return nullptr;
}

std::optional<std::string> PropertyList::string(const std::string& key) const {
  const auto* node = member(key);
  if (node == nullptr || node->kind != plist::Kind::string) return std::nullopt;
  return node->bytes;
}

std::optional<bool> PropertyList::boolean(const std::string& key) const {
  const auto* node = member(key);
  if (node == nullptr || node->kind != plist::Kind::boolean) return std::nullopt;
  return node->flag;
}

std::optional<std::vector<std::string>> PropertyList::stringArray(const std::string& key) const {
  const auto* array = member(key);
  if (array == nullptr || array->kind != plist::Kind::array) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(array->elements.size());
  for (const auto& element : array->elements) {
    // One element of another kind rejects the whole array: "a" followed by a number gives nothing,
    // not just "a". An empty array gives an empty vector.
    if (element->kind != plist::Kind::string) return std::nullopt;
    texts.push_back(element->bytes);
  }
  return texts;
}

std::optional<std::vector<PropertyList>> PropertyList::dictionaryArray(const std::string& key) const {
  const auto* array = member(key);
  if (array == nullptr || array->kind != plist::Kind::array) return std::nullopt;
  std::vector<PropertyList> dictionaries;
  dictionaries.reserve(array->elements.size());
  for (const auto& element : array->elements) {
    if (element->kind != plist::Kind::dictionary) return std::nullopt;
    // The new list shares the element's node and so keeps it alive after this list is gone.
    dictionaries.push_back(PropertyList(element));
  }
  return dictionaries;
}

void PropertyList::setArray(const std::string& key, std::vector<PropertyList> elements) {
  if (!isDictionary()) return;
  std::vector<plist::NodePtr> values;
  values.reserve(elements.size());
  for (auto& element : elements) values.push_back(std::move(element.root_));
  // The elements come from lists that were read within the limits; the new
  // array may add one level.
  plist::Node array;
  array.kind = plist::Kind::array;
  array.elements = std::move(values);
  auto arrayNode = std::make_shared<const plist::Node>(std::move(array));

  plist::DictionaryBuilder members;
  // Only the pointers to the existing values are copied, so the untouched members stay shared with
  // the old tree.
  for (const auto& [name, value] : root_->members) members.add(name, value);
  members.add(key, std::move(arrayNode));
  plist::Node dictionary;
  dictionary.kind = plist::Kind::dictionary;
  dictionary.members = members.take();
  // Swapping the root leaves other lists that hold the old one unchanged.
  root_ = std::make_shared<const plist::Node>(std::move(dictionary));
}

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so one is supplied for the caller, which returns errno
    // as the failure.
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    // A write may take only part: of 10 bytes with 6 taken, the next round starts at byte 6 with 4
    // left.
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::optional<std::string> PropertyList::xml() const { return plist::writeXml(*root_, kMaxFileSize); }

int PropertyList::writeFile(const std::string& path) const {
  const auto xml = this->xml();
  // Text that cannot be produced ends the call before any file is created.
  if (!xml) return EINVAL;

  std::string temporary = path + ".XXXXXX";
  // mkostemp fills in the X's within the string, so the later rename and unlink use the real name.
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return errno;
  int failure = 0;
  struct stat old{};
  // An existing file passes its permission bits on to the replacement; without one, the new file
  // keeps mkostemp's 0600.
  if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd.get(), old.st_mode & 07777) != 0) failure = errno;
  if (failure == 0 && !writeAll(fd.get(), xml->data(), xml->size())) failure = errno;
  if (failure == 0 && ::fsync(fd.get()) != 0) failure = errno;
  // The rename comes last, after the data is synced, so any earlier failure leaves the old file as
  // it was and only the temporary is removed.
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) ::unlink(temporary.c_str());
  return failure;
}

}  // namespace corvane::platform
