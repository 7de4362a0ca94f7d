// Temporary folders and small files for the service tests.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::service::testing {

// A fresh scratch folder (see support/Scratch.h), removed with its contents
// at the end of the test.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Creates the file (and its missing parent folders) with the bytes.
void writeFile(const std::string& path, const std::string& contents);
void makeFolders(const std::string& path, mode_t mode = 0755);
// Sets the modification (and access) time to whole seconds.
void setModificationTime(const std::string& path, std::int64_t seconds);

}  // namespace corvane::service::testing
