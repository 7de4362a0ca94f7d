// The iOS backup scan against folders the scanning user may not read.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "service/BackupsAndVersions.h"
#include "service/ServiceTestFiles.h"
#include "support/DeletionFixtures.h"
#include "records/SocketResponse.h"
#include "support/TestUser.h"

namespace corvane::service {
namespace {

TEST(IOSBackups, ARecordWithoutADateHasNoDateMember) {
  // An absent date drops the whole member instead of writing null, and slashes in paths are
  // written as \/.
  EXPECT_EQ(records::encodeToString(records::IOSBackupIPC{"/b/X", "Phone", std::nullopt, 5}),
            R"({"path":"\/b\/X","deviceName":"Phone","size":5})");
  EXPECT_EQ(records::encodeToString(records::IOSBackupIPC{"/b/X", "Phone", 1.5, 5}),
            R"({"path":"\/b\/X","deviceName":"Phone","lastBackupDate":1.5,"size":5})");

  // The payload member sits between the file identities and the scan flag.
  records::SocketResponse::SuccessPayload payload;
  // The members are set in a different order from the expected text, so the order has to come from
  // encode. An empty list that is set is written as [], while members left unset do not appear.
  payload.scanComplete = true;
  payload.iosBackups = std::vector<records::IOSBackupIPC>{};
  payload.fileIdentities = std::vector<records::FileIdentityIPC>{};
  records::JsonWriter writer;
  payload.encode(writer);
  EXPECT_EQ(writer.take(), R"({"fileIdentities":[],"iosBackups":[],"scanComplete":true})");
}

TEST(IOSBackups, UnreadableFoldersAsAnOrdinaryUser) {
  CORVANE_SKIP_WITHOUT_TEST_USER();
  testing::ScratchDir folder;
  ::chmod(folder.path().c_str(), 0755);
  const std::string home = folder / "home";
  const std::string backups = home + "/Library/Application Support/MobileSync/Backup";
  testing::makeFolders(backups, 0700);
  // The readable file has 64 KiB and the locked one 512 KiB. The sizes are far enough apart that
  // the total tells which of them was counted.
  testing::writeFile(backups + "/DEVICE/Manifest.db", std::string(64 * 1024, 'm'));
  testing::writeFile(backups + "/DEVICE/Snapshot/locked/data", std::string(512 * 1024, 'd'));
  ::chmod((backups + "/DEVICE").c_str(), 0755);
  ::chmod((backups + "/DEVICE/Snapshot").c_str(), 0755);
  ::chmod((backups + "/DEVICE/Snapshot/locked").c_str(), 0700);
  // The test user needs search permission on every ancestor, or the first check would fail at a
  // parent instead of at Backup. The list ends at MobileSync, so Backup keeps mode 0700 for now.
  for (const auto& part : {home, home + "/Library", home + "/Library/Application Support",
                           home + "/Library/Application Support/MobileSync"})
    ::chmod(part.c_str(), 0755);

  corvane::testing::FakeHomeFolders homes;
  homes.process = home;
  // Starts from the real environment and replaces just the home lookup, so the scan goes to the
  // scratch folder.
  auto environment = BackupAndVersionService::Environment::system();
  environment.homes = &homes;
  const BackupAndVersionService service(environment);

  // The Backup folder itself cannot be listed.
  EXPECT_EQ(corvane::testing::runAsTestUser([&] { return service.scanIOSBackups() ? 1 : 0; }), 0);

  // It can, but part of the backup cannot be read: that part adds nothing.
  ::chmod(backups.c_str(), 0755);
  // The checks run in the child process, which reports through its exit code; each number names
  // the check that failed.
  const int code = corvane::testing::runAsTestUser([&] {
    const auto list = service.scanIOSBackups();
    if (!list || list->size() != 1) return 1;
    // The backup holds no file that gives a device name, and the expected name is that of its
    // folder.
    if ((*list)[0].deviceName != "DEVICE") return 2;
    // At least 65536 bytes means Manifest.db was counted; below 524288 means the locked data was
    // not.
    if ((*list)[0].size < 64 * 1024 || (*list)[0].size >= 512 * 1024) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0);
  // Runs in the parent process, which made the files and can read the locked folder as well.
  const auto asRoot = service.scanIOSBackups();
  ASSERT_TRUE(asRoot);
  ASSERT_EQ(asRoot->size(), 1u);
  // 64 KiB plus 512 KiB is 576 KiB. This is a lower bound, because allocated blocks can exceed the
  // file lengths.
  EXPECT_GE((*asRoot)[0].size, 576 * 1024);
}

}  // namespace
}  // namespace corvane::service
