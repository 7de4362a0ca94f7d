#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace corvane::testing {

TempDir::TempDir() {
  // Under /var/tmp rather than /tmp: some rules treat /tmp as system-managed.
  std::string pattern = "/var/tmp/corvane-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::TempDir(const std::string& parent) {
  std::filesystem::create_directories(parent);
  std::string pattern = parent + "/corvane-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace corvane::testing
