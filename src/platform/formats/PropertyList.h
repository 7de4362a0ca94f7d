// Property lists (XML and binary): the few typed look-ups the rules need on
// a dictionary at the top of the file, and writing a changed list back as
// XML. Every list read comes from a file some program wrote; a list that
// nests containers deeper than kMaxDepth, holds more than kMaxValues values
// or breaks its format in any way is not read at all.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

namespace plist {
struct Node;
}

class PropertyList {
 public:
  // Larger files are not property lists this system reads.
  static constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;
  static constexpr std::size_t kMaxDepth = 512;
  static constexpr std::size_t kMaxValues = std::size_t{1} << 20;

  // Reads and parses the file at the path (following links). None when it
  // cannot be opened, is not a regular file, is too large or does not parse.
  static std::optional<PropertyList> readFile(const std::string& path);
  static std::optional<PropertyList> parse(const std::string& bytes);

  bool isDictionary() const;
  // The top-level dictionary's value for the key when it is a text (which
  // may hold NUL characters).
  std::optional<std::string> string(const std::string& key) const;
  // The top-level dictionary's value for the key when it is a boolean.
  std::optional<bool> boolean(const std::string& key) const;
  // The top-level dictionary's value for the key when it is an array whose
  // elements are all texts.
  std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
  // The top-level dictionary's value for the key when it is an array whose
  // elements are all dictionaries: copies of them, in order.
  std::optional<std::vector<PropertyList>> dictionaryArray(const std::string& key) const;

  // Stores the elements as an array under the key of the top-level
  // dictionary, replacing any value there. Does nothing on another root.
  void setArray(const std::string& key, std::vector<PropertyList> elements);

  // The list as an XML document; none when some text cannot be written in
  // XML (control characters), a date lies outside the years 1 to 9999, or
  // the document would be larger than kMaxFileSize (a binary list may share
  // one value between many parents).
  std::optional<std::string> xml() const;

  // Writes the list as XML to a temporary file in the same folder, which then
  // replaces the path, so readers see the old or the new file, never a part.
  // A file already at the path keeps its permission bits. 0 on success,
  // otherwise the errno of the step that failed (EINVAL when there is no XML
  // form); the old file is untouched.
  [[nodiscard]] int writeFile(const std::string& path) const;

 private:
  explicit PropertyList(std::shared_ptr<const plist::Node> root) : root_(std::move(root)) {}
  const plist::Node* member(const std::string& key) const;
  std::shared_ptr<const plist::Node> root_;
};

}  // namespace corvane::platform
