// Scratch folders and small files for the service tests.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "support/TestFiles.h"

namespace corvane::service::testing {

using corvane::testing::readFile;
using corvane::testing::ScratchDir;
using corvane::testing::writeBytes;
using corvane::testing::writeFile;

void makeFolders(const std::string& path, mode_t mode = 0755);
// Sets the modification (and access) time to whole seconds.
void setModificationTime(const std::string& path, std::int64_t seconds);

}  // namespace corvane::service::testing
