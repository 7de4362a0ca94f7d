// Property lists (XML and binary) read through libplist: the few typed
// look-ups the rules need on a dictionary at the top of the file.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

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

 private:
  struct Free {
    void operator()(void* node) const;
  };
  explicit PropertyList(void* root) : root_(root) {}
  std::unique_ptr<void, Free> root_;
};

}  // namespace corvane::platform
