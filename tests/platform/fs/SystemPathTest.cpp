// The platform's path entry points never hand the kernel a text that holds
// a NUL byte: cut there, it would name an existing item that the caller
// never judged. Every fixture below names a real item before the NUL.
#include "platform/fs/SystemPath.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include "platform/walk/DirectoryStream.h"
#include "platform/walk/FolderLister.h"
#include "platform/fs/HeldEntry.h"
#include "platform/data/PathText.h"
#include "platform/fs/ResolvedPath.h"
#include "platform/formats/PropertyList.h"
#include "platform/fs/RegularFile.h"
#include "platform/fs/VolumeCapacity.h"
#include "platform/process/Subprocess.h"
#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

using namespace std::string_literals;
using testing::ScratchDir;

// The errno of a status read, 0 when it succeeded.
template <class T>
int errnoOf(const Result<T, int>& result) {
  return result ? 0 : result.error();
}

TEST(SystemPath, EveryEntryPointRefusesATextWithANulByte) {
  ScratchDir scratch;
  const std::string folder = scratch / "folder";
  testing::writeFile(folder + "/file", testing::xmlInfoPlist("<string>com.example.x</string>"));
  const std::string file = folder + "/file";
  UniqueFd held(::open(folder.c_str(), O_PATH | O_DIRECTORY));
  const EntryStatus folderStatus = statEntry(AT_FDCWD, folder, FollowLinks::no).value();

  struct Case {
    std::string name;
    std::function<int()> errorOf;  // the errno the entry point gives
  };
  const std::vector<Case> cases = {
      {"statEntry by path", [&] { return errnoOf(statEntry(AT_FDCWD, file + "\0x"s, FollowLinks::no)); }},
      {"statEntry by name", [&] { return errnoOf(statEntry(held.get(), "file\0x"s, FollowLinks::yes)); }},
      {"statPath", [&] {
         struct stat status {};
         return statPath(folder + "\0/x"s, status, FollowLinks::yes);
       }},
      {"openPath", [&] { return openPath(file + "\0"s, O_RDONLY) ? 0 : errno; }},
      {"itemExists", [&] { return itemExists(file + "\0"s, FollowLinks::no) ? 0 : EINVAL; }},
      {"volume capacity", [&] {
         const auto capacity = volumeCapacity(folder + "\0"s);
         return capacity ? 0 : capacity.error();
       }},
      {"openFolder", [&] { return errnoOf(openFolder(folder + "\0"s)); }},
      {"openFolderAt", [&] { return errnoOf(openFolderAt(AT_FDCWD, folder + "\0"s, folderStatus)); }},
      {"holdEntry, NUL in the name", [&] { return errnoOf(holdEntry(file + "\0"s)); }},
      {"holdEntry, NUL in the folder", [&] { return errnoOf(holdEntry(folder + "\0/file"s)); }},
      {"folder listing", [&] { return errnoOf(systemFolderLister().list(folder + "\0"s)); }},
      {"regular file for reading", [&] { return openRegularFileForReading(file + "\0.txt"s) ? 0 : EINVAL; }},
      {"property list", [&] { return PropertyList::readFile(file + "\0"s) ? 0 : EINVAL; }},
      {"child program argument", [&] {
         SubprocessRequest request;
         request.executable = "/bin/true";
         request.arguments = {"a\0b"s};
         auto outcome = runSubprocess(request);
         return outcome ? 0 : outcome.error().underlyingErrno;
       }},
  };
  for (const auto& entry : cases) EXPECT_EQ(entry.errorOf(), EINVAL) << entry.name;
  // Without the NUL byte the same texts name what they did.
  EXPECT_TRUE(openRegularFileForReading(file));
  EXPECT_TRUE(PropertyList::readFile(file));
  EXPECT_TRUE(holdEntry(file));

  // Comparing forms: a NUL ends the resolution, the rest stays text.
  ASSERT_EQ(::symlink(folder.c_str(), (scratch / "link").c_str()), 0);
  EXPECT_EQ(resolveSymlinksInPath(scratch / "link\0/file"s), scratch / "link\0/file"s);
  EXPECT_EQ(resolveSymlinksInPath(scratch / "link/file"), file);
  EXPECT_TRUE(namesNoFile(EINVAL));
  EXPECT_TRUE(namesNoFile(ENOENT));
  EXPECT_FALSE(namesNoFile(EACCES));
}

}  // namespace
}  // namespace corvane::platform
