/*
 * Checks that claimInstance hands out a descriptor to one holder of a container folder at a time,
 * and that it refuses to work through symbolic links. The result is a variant: the held
 * descriptor, a notice that another holder has it, or a reason why no lock could be taken.
 */
#include "platform/runtime/InstanceLock.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestFiles.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLock, OneHolderAtATimeUntilItLetsGo) {
  testing::ScratchDir dir;
  // Neither level exists yet, so the claim has to create both.
  const std::string container = dir / "nested/container";
  auto first = claimInstance(container);
  ASSERT_TRUE(std::holds_alternative<UniqueFd>(first));
  struct stat info {};
  ASSERT_EQ(::stat(container.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);  // made private when it was missing

  // The first claim belongs to this same process, so the lock must exclude that too, which fcntl
  // record locks would not.
  EXPECT_TRUE(std::holds_alternative<InstanceHeldElsewhere>(claimInstance(container)));
  std::get<UniqueFd>(first).reset();  // the holder ends
  EXPECT_TRUE(std::holds_alternative<UniqueFd>(claimInstance(container)));
}

TEST(InstanceLock, AContainerThatIsALinkOrHoldsALinkAsTheLockIsNotUsed) {
  testing::ScratchDir dir;
  fs::create_directories(dir / "target");
  fs::create_directory_symlink(dir / "target", dir / "container");
  const auto viaLink = claimInstance(dir / "container");
  ASSERT_TRUE(std::holds_alternative<InstanceLockUnavailable>(viaLink));
  EXPECT_EQ(std::get<InstanceLockUnavailable>(viaLink).reason, (dir / "container") + " is a symbolic link");
  EXPECT_TRUE(fs::is_empty(dir / "target"));

  fs::create_directories(dir / "real");
  // The link dangles: opening it with creation and following it would make target/elsewhere.
  fs::create_symlink(dir / "target/elsewhere", dir / ("real/" + std::string(kInstanceLockName)));
  EXPECT_TRUE(std::holds_alternative<InstanceLockUnavailable>(claimInstance(dir / "real")));
  EXPECT_FALSE(fs::exists(dir / "target/elsewhere"));
}

}  // namespace
}  // namespace corvane::platform
