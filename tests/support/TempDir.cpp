#include "support/TempDir.h"

#include <filesystem>

#include "support/Scratch.h"

namespace corvane::testing {

TempDir::TempDir() : path_(makeScratchFolder("corvane-test")) {}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace corvane::testing
