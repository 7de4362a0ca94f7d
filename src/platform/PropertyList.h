// Property lists (XML and binary) read through libplist: the few typed
// look-ups the rules need on a dictionary at the top of the file.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

class PropertyList {
 public:
  // Larger files are not property lists this system reads.
  static constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

  // Reads and parses the file at the path (following links). None when it
  // cannot be opened, is not a regular file, is too large or does not parse.
  static std::optional<PropertyList> readFile(const std::string& path);
  static std::optional<PropertyList> parse(const std::string& bytes);

  bool isDictionary() const;
  // The top-level dictionary's value for the key when it is a text.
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

  // Writes the list as XML to a temporary file in the same folder, which then
  // replaces the path, so readers see the old or the new file, never a part.
  // A file already at the path keeps its permission bits. 0 on success,
  // otherwise the errno of the step that failed; the old file is untouched.
  [[nodiscard]] int writeFile(const std::string& path) const;

 private:
  struct Free {
    void operator()(void* node) const;
  };
  explicit PropertyList(void* root) : root_(root) {}
  std::unique_ptr<void, Free> root_;
};

}  // namespace corvane::platform
