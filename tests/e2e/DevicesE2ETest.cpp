// iOS backups, simulator runtimes and document versions through the real
// helper: real backup folders under a temporary home, and the developer
// tools, search tool and version store that this system does not have.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>
#include <plist/plist.h>

#include "platform/fs/FileError.h"
#include "support/HelperSandbox.h"
#include "support/PropertyListFixtures.h"
#include "support/TestFiles.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Sends JSON commands to a running helper and compares its replies, and in places its log, with
// fixed expectations. The fixture starts the sandbox before the test body runs, so files are
// created under its home while the helper is already serving, and each request has to see the disk
// as it stands at that moment. The backup tests build folders with backup(), names() and
// setTime(), then check naming, dating and order. The simulator and document version tests depend
// on a system tool being absent and skip themselves where it is installed.
class DevicesE2E : public ::testing::Test {
 protected:
  void SetUp() override { sandbox.start(); }

  std::string backups() const { return sandbox.home() + "/Library/Application Support/MobileSync/Backup"; }

  // A backup folder holding `bytes` of data and, when given, an Info.plist.
  std::string backup(const std::string& name, std::size_t bytes, plist_t info = nullptr, bool binary = false) {
    // The folder name matters beyond the path: it is the device name the tests expect when
    // Info.plist gives none.
    const std::string folder = backups() + "/" + name;
    fs::create_directories(folder);
    std::ofstream(folder + "/Manifest.db", std::ios::binary) << std::string(bytes, 'b');
    if (info) {
      writeFile(folder + "/Info.plist", libplistBytes(info, binary ? PlistFormat::binary : PlistFormat::xml));
      // Takes ownership of `info`: the caller must not use or free the dictionary after this call.
      plist_free(info);
    }
    return folder;
  }
  // A null argument leaves the key out, while "" stores an empty string, so the two cases can be
  // tested apart.
  static plist_t names(const char* deviceName, const char* displayName) {
    plist_t dict = plist_new_dict();
    if (deviceName) plist_dict_set_item(dict, "Device Name", plist_new_string(deviceName));
    if (displayName) plist_dict_set_item(dict, "Display Name", plist_new_string(displayName));
    return dict;
  }
  // Sets access and modification time alike. AT_SYMLINK_NOFOLLOW stamps a link itself instead of
  // the folder it points to. A failed ASSERT returns from this function only and does not end the
  // calling test.
  static void setTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  HelperSandbox sandbox;
};

TEST_F(DevicesE2E, BackupsNeedTheBackupFolder) {
  EXPECT_EQ(sandbox.send(R"({"command":"scanIOSBackups"})").out,
            R"({"error":"scanIOSBackups: cannot read MobileSync\/Backup"})");
  // An existing but empty folder is a success with an empty list, unlike a missing one. The extra
  // "paths" field has no effect on the reply.
  fs::create_directories(backups());
  EXPECT_EQ(sandbox.send(R"({"command":"scanIOSBackups","paths":["/ignored"]})").out,
            R"({"success":{"iosBackups":[]}})");
  // A backup folder that is a plain file cannot be listed either.
  fs::remove(backups());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // request is sent.
  std::ofstream(backups()) << "x";
  EXPECT_EQ(sandbox.ask({{"command", "scanIOSBackups"}}), json({{"error", "scanIOSBackups: cannot read MobileSync/Backup"}}));
}

TEST_F(DevicesE2E, BackupsAreNamedDatedAndListedLargestFirst) {
  // An empty "Device Name" counts as absent, so "Display Name" is used.
  const auto office = backup("00008030-OFFICE", 200 * 1024, names("", "Office iPad"));
  // "Device Name" wins over "Display Name" here, and the binary form shows that both property list
  // formats are read.
  const auto phone = backup("00008030-PHONE", 600 * 1024, names("Anna\u2019s iPhone", "ignored"), true);
  const auto bare = backup("00008030-BARE", 20 * 1024);
  const auto neither = backup("00008030-NEITHER", 8 * 1024, plist_new_dict());
  const auto broken = backup("00008030-BROKEN", 4 * 1024);
  // A cut-off Info.plist must not drop the backup from the list; it falls back to the folder name.
  std::ofstream(broken + "/Info.plist") << "<plist><dict><key>Device Name";
  plist_t numbered = plist_new_dict();
  // A number is not a usable name, so the choice moves on to "Display Name".
  plist_dict_set_item(numbered, "Device Name", plist_new_uint(7));
  plist_dict_set_item(numbered, "Display Name", plist_new_string("Kitchen iPad"));
  const auto notText = backup("00008030-NUMBER", 12 * 1024, numbered);
  std::ofstream(backups() + "/.DS_Store") << std::string(1 << 20, 'd');  // a file, not a backup
  // A link to a folder counts as a backup; its date is the link's own.
  const auto elsewhere = sandbox.root() + "/elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere + "/Manifest.db", std::ios::binary) << std::string(100 * 1024, 'l');
  const auto linked = backups() + "/00008030-LINKED";
  // Nine entries now exist once the dangling link below is added, and seven are expected back:
  // .DS_Store and the dangling link are left out.
  fs::create_symlink(elsewhere, linked);
  fs::create_symlink(sandbox.root() + "/nowhere", backups() + "/00008030-DANGLING");

  // Times are set after the folders are filled, because creating a file inside a folder updates
  // that folder's modification time. Half a second is exact in a double, so 1714555800.5 can be
  // compared with EXPECT_EQ.
  setTime(phone, 1714555800, 500000000);
  setTime(linked, 1700000000, 0);

  const auto reply = sandbox.ask({{"command", "scanIOSBackups"}});
  const auto& list = reply["success"]["iosBackups"];
  ASSERT_EQ(list.size(), 7u) << reply;
  std::vector<std::pair<std::string, std::string>> seen;
  // Collecting pairs lets one comparison check order, path and name together. The data sizes of
  // 600, 200, 100, 20, 12, 8 and 4 KiB are distinct, so the order does not depend on a tie.
  for (const auto& item : list) seen.emplace_back(item["path"].get<std::string>(), item["deviceName"].get<std::string>());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {phone, "Anna\u2019s iPhone"},
                      {office, "Office iPad"},
                      {linked, "00008030-LINKED"},
                      {bare, "00008030-BARE"},
                      {notText, "Kitchen iPad"},
                      {neither, "00008030-NEITHER"},
                      {broken, "00008030-BROKEN"},
                  }));
  for (std::size_t i = 1; i < list.size(); ++i)
    EXPECT_GE(list[i - 1]["size"].get<std::int64_t>(), list[i]["size"].get<std::int64_t>());
  // A lower bound, since the folder also holds an Info.plist whose length the test does not fix.
  EXPECT_GE(list[0]["size"].get<std::int64_t>(), 600 * 1024);
  EXPECT_EQ(list[0]["lastBackupDate"].get<double>(), 1714555800.5);
  EXPECT_EQ(list[2]["lastBackupDate"].get<double>(), 1700000000.0);
  // The size comes from the data behind the link, although the date is the link's own.
  EXPECT_GE(list[2]["size"].get<std::int64_t>(), 100 * 1024);
  // Keys in field order.
  const auto raw = sandbox.send(R"({"command":"scanIOSBackups"})").out;
  // Order has to be checked on the raw text, because nlohmann::json sorts object keys when it
  // parses. find() returns the first match, so this looks at the first listed backup.
  EXPECT_LT(raw.find("\"path\""), raw.find("\"deviceName\""));
  EXPECT_LT(raw.find("\"deviceName\""), raw.find("\"lastBackupDate\""));
  EXPECT_LT(raw.find("\"lastBackupDate\""), raw.find("\"size\""));
}

TEST_F(DevicesE2E, SimulatorToolsThatDoNotExistGiveTheFailureReplies) {
  if (fs::exists("/usr/bin/xcrun")) GTEST_SKIP() << "/usr/bin/xcrun exists here";
  // For the scan a tool that cannot be launched means an empty list, with the reason in the log;
  // verifying below turns the same condition into an error.
  EXPECT_EQ(sandbox.send(R"({"command":"scanSimulatorRuntimes"})").out, R"({"success":{"simulatorRuntimes":[]}})");
  const std::string missing = platform::fileReadError(ENOENT, "/usr/bin/xcrun").description;
  EXPECT_TRUE(sandbox.waitForLog(
      "service", "error", "SimulatorRuntimeImageScanner: launch failed for xcrun simctl runtime list -j \u2014 " + missing));
  EXPECT_EQ(sandbox.send(R"({"command":"verifySimulatorRuntimes"})").out,
            R"({"error":"Unable to verify installed simulator runtimes"})");

  // Null stands for a request without the field. The last two values are near misses: one has no
  // hyphens, the other has 11 digits in its final group instead of 12.
  for (const json& identifier : {json(nullptr), json(7), json(""), json("runtime"),
                                 json("0A1B2C3D4E5F60718293A4B5C6D7E8F9"), json("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F")}) {
    json request = {{"command", "deleteSimulatorRuntime"}};
    if (!identifier.is_null()) request["identifier"] = identifier;
    EXPECT_EQ(sandbox.ask(request), json({{"error", "deleteSimulatorRuntime requires identifier"}})) << identifier;
  }
  // A well-formed identifier passes the check and reaches the launch, so the reply carries the
  // launch error instead.
  const auto reply = sandbox.ask({{"command", "deleteSimulatorRuntime"}, {"identifier", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"}});
  EXPECT_EQ(reply, json({{"error", missing}}));
}

TEST_F(DevicesE2E, DocumentVersionsWithoutSearchToolOrStore) {
  if (fs::exists("/usr/bin/mdfind")) GTEST_SKIP() << "/usr/bin/mdfind exists here";
  EXPECT_EQ(sandbox.send(R"({"command":"scanDocumentVersions"})").out, R"({"success":{"documentVersions":[]}})");
  const std::string missing = platform::fileReadError(ENOENT, "/usr/bin/mdfind").description;
  EXPECT_TRUE(
      sandbox.waitForLog("service", "error", "DocumentVersionScanner: mdfind launch failed for .sketch \u2014 " + missing));
  // A second message for another extension shows that one failed launch does not end the scan.
  EXPECT_TRUE(sandbox.waitForLog("service", "error",
                                 "DocumentVersionScanner: mdfind launch failed for .numbers \u2014 " + missing));

  const std::string document = sandbox.root() + "/Plan.sketch";
  std::ofstream(document) << "doc";
  // Either field missing, empty or not text gives the same refusal, even though the document
  // exists.
  for (const json& request : {json{{"command", "deleteDocumentVersion"}},
                              json{{"command", "deleteDocumentVersion"}, {"documentPath", document}},
                              json{{"command", "deleteDocumentVersion"}, {"documentPath", document}, {"versionPath", ""}},
                              json{{"command", "deleteDocumentVersion"}, {"documentPath", ""}, {"versionPath", document}},
                              json{{"command", "deleteDocumentVersion"}, {"documentPath", 1}, {"versionPath", document}}}) {
    EXPECT_EQ(sandbox.ask(request), json({{"error", "deleteDocumentVersion requires documentPath and versionPath"}})) << request;
  }
  EXPECT_EQ(sandbox.ask({{"command", "deleteDocumentVersion"}, {"documentPath", document}, {"versionPath", document}}),
            json({{"error", "NSFileVersion.otherVersionsOfItem returned nil"}}));
  // The version path was the document itself, so a delete that ignored the failed lookup would
  // show up here.
  EXPECT_TRUE(fs::exists(document));
}

}  // namespace
}  // namespace corvane::testing
