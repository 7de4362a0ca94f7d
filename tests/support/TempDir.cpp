/*
 * Makes a uniquely named folder on construction, under the scratch root or a given parent, and
 * removes the whole tree on destruction.
 */
#include "support/TempDir.h"

#include <filesystem>

#include "support/Scratch.h"

namespace corvane::testing {

TempDir::TempDir() : path_(makeScratchFolder("corvane-test")) {}

TempDir::TempDir(const std::string& parent) {
  std::filesystem::create_directories(parent);
  std::string pattern = parent + "/corvane-test-XXXXXX";
  // mkdtemp fills in the X's within pattern itself.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace corvane::testing
