// A scratch folder for one test (see Scratch.h), removed with everything in
// it.
#pragma once

#include <string>

namespace corvane::testing {

class TempDir {
 public:
  TempDir();
  // A folder made inside `parent` (created when missing) instead.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

}  // namespace corvane::testing
