// What the signature checks read from a bundle besides its signatures: where
// its paths really lead, and the names in the folders that hold nested code.
#pragma once

#include <string>
#include <vector>

namespace corvane::platform {

class BundleContents {
 public:
  struct Listing {
    enum class State { listed, missing, unreadable };
    State state = State::listed;
    std::vector<std::string> names;  // every name but "." and "..", in listing order
  };

  virtual ~BundleContents() = default;
  // True when the path is reached through a symbolic link or is not written
  // in its plain absolute form.
  virtual bool isIndirect(const std::string& path) const = 0;
  // The folder's names; the folder is opened without following a final
  // link. Missing only when nothing is there (ENOENT); anything else that
  // stops the listing makes it unreadable.
  virtual Listing list(const std::string& folder) const = 0;
};

BundleContents& systemBundleContents();

}  // namespace corvane::platform
