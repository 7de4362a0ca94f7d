// Status and file-information commands through the real helper.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "platform/user/SettingsStore.h"
#include "service/FullDiskAccess.h"
#include "service/ImageFixtures.h"
#include "support/HelperSandbox.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

// Sends status, identity, hash and image requests to a running helper and compares its JSON
// replies with values the test works out for itself. The fixture starts a fresh helper for each
// test, and the test then writes files below the sandbox root and names them in requests. Replies
// are compared as raw text where key order and number form matter, and as parsed JSON elsewhere.
// What a request leaves behind is checked outside the reply, in the settings file on disk and in
// the process's memory map.
class StatusCommandsE2E : public ::testing::Test {
 protected:
  void SetUp() override { sandbox.start(); }

  // Reads the helper's settings file from the test's own process, so it shows what has reached the
  // disk and not what the helper holds in memory. It gives nullopt while the key has not been
  // written.
  std::optional<std::string> storedVersion() const {
    return platform::SettingsStore(sandbox.home() + "/.config/CorvaneHelper/defaults.json")
        .string("CorvaneHelper.publishedVersion");
  }
  std::string file(const std::string& name, const std::string& contents) {
    // The stream below is a temporary, closed at the end of its statement, so the contents are
    // complete on disk before the path can go into a request.
    const std::string path = sandbox.root() + "/" + name;
    std::ofstream(path) << contents;
    return path;
  }

  HelperSandbox sandbox;
};

TEST_F(StatusCommandsE2E, StatusReportsAccessAndCapabilitiesAndKeepsValidPublishedVersions) {
  // The helper runs as this test does and sees the same real home.
  const std::string access = service::hasFullDiskAccess() ? "true" : "false";
  EXPECT_EQ(sandbox.send(R"({"command":"getStatus"})").out,
            R"({"success":{"hasFullDiskAccess":)" + access + R"(,"capabilities":["cleanupInstalledAppLeftovers"]}})");
  // A status request that brings no version must not create the setting.
  EXPECT_EQ(storedVersion(), std::nullopt);

  sandbox.ask({{"command", "getStatus"}, {"publishedHelperVersion", "2.1"}});
  EXPECT_EQ(storedVersion(), "2.1");
  sandbox.ask({{"command", "getStatus"}, {"publishedHelperVersion", "2.1.0"}});
  EXPECT_EQ(storedVersion(), "2.1.0");

  // Each value breaks the version form in its own way: empty, an empty part between dots, letters,
  // too long, or not a string. The 33 digits have no other flaw, so their length alone gets them
  // refused. A refused version does not fail the request: the capabilities still come back and the
  // earlier 2.1.0 stays stored.
  for (const json& rejected : {json(""), json("1..2"), json("2.0-beta"), json("2.x"), json(std::string(33, '1')),
                              json(3), json(nullptr)}) {
    const auto reply = sandbox.ask({{"command", "getStatus"}, {"publishedHelperVersion", rejected}});
    EXPECT_EQ(reply["success"]["capabilities"], json::array({"cleanupInstalledAppLeftovers"}));
    EXPECT_EQ(storedVersion(), "2.1.0") << rejected;
  }
}

// The real home hidden by a private mount, as a sandbox without home access
// shows it: no access while the home holds none of the user's data, access
// once its data folders are there.
TEST(StatusAccessE2E, AccessFollowsWhatTheRealHomeShows) {
  if (auto why = HelperSandbox::realHomeUnavailableReason()) GTEST_SKIP() << *why;
  HelperSandbox::Options options;
  options.homeIsRealHome = true;
  HelperSandbox sandbox(options);
  sandbox.start();
  // This must be asked before the folders below exist. The same helper process then answers again,
  // which shows that access is probed anew and not remembered from the first answer.
  EXPECT_EQ(sandbox.ask({{"command", "getStatus"}})["success"]["hasFullDiskAccess"], false);
  std::filesystem::create_directories(sandbox.home() + "/.local/share");
  std::filesystem::create_directories(sandbox.home() + "/.cache");
  EXPECT_EQ(sandbox.ask({{"command", "getStatus"}})["success"]["hasFullDiskAccess"], true);
}

TEST_F(StatusCommandsE2E, IdentitiesCoverRegularFilesOnlyInRequestOrder) {
  const auto regular = file("regular", "data");
  const auto link = sandbox.root() + "/link";
  ASSERT_EQ(::symlink(regular.c_str(), link.c_str()), 0);
  struct stat info{};
  ASSERT_EQ(::lstat(regular.c_str(), &info), 0);

  // Of the five entries, the symlink, the folder, the missing path and the number are dropped
  // without an error, which leaves one record. The link points to the regular file, so following
  // it would give a second record.
  const auto reply = sandbox.ask({{"command", "fileIdentities"},
                          {"paths", {link, sandbox.root(), "/nonexistent/file", regular, 7}}});
  const auto& identities = reply["success"]["fileIdentities"];
  ASSERT_EQ(identities.size(), 1u) << reply;
  EXPECT_EQ(identities[0]["path"], regular);
  EXPECT_EQ(identities[0]["inode"].get<std::uint64_t>(), info.st_ino);
  // The modification time is expected in whole seconds: the fraction that lstat reports in tv_nsec
  // is left out of the comparison value.
  EXPECT_EQ(identities[0]["modifiedAt"].get<double>(), static_cast<double>(info.st_mtim.tv_sec));
  EXPECT_FALSE(identities[0].contains("privateSize"));

  // Paths that are strings but lead to no file give an empty list, not an error.
  EXPECT_EQ(sandbox.ask({{"command", "fileIdentities"}, {"paths", {"/nonexistent"}}}),
            json::parse(R"({"success":{"fileIdentities":[]}})"));
  // A bare string, an empty array and an array without a string are refused. The 7 in the mixed
  // array above was merely skipped, so one string is enough for the request to be accepted.
  for (const json& paths : {json("/a"), json::array(), json::array({1, 2})})
    EXPECT_EQ(sandbox.ask({{"command", "fileIdentities"}, {"paths", paths}}),
              json({{"error", "fileIdentities requires non-empty paths array"}}));
}

TEST_F(StatusCommandsE2E, HashesGiveOneRecordPerHashableFile) {
  const auto abc = file("abc", "abc");
  // The repeated path must give one record, and the folder and the device none. /dev/zero never
  // reaches an end, so a helper that tried to hash it would not answer.
  const auto reply = sandbox.ask({{"command", "hashFiles"}, {"paths", {abc, abc, sandbox.root(), "/dev/zero"}}});
  // The expected value is the well-known SHA-256 digest of the three bytes "abc".
  EXPECT_EQ(reply, json::parse(R"({"success":{"fileHashes":[{"path":")" + abc +
                               R"(","hash":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}]}})"));
  EXPECT_EQ(sandbox.ask({{"command", "hashFiles"}}), json({{"error", "hashFiles requires non-empty paths array"}}));
}

// Whether the helper process has the image library mapped.
bool mapsImageLibrary(pid_t pid) {
  // Linux lists each mapped file of a process here. If the list cannot be opened the loop does not
  // run and the result is false, so a false counts for something only because the same check turns
  // true after the thumbnail request.
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/libvips.so") != std::string::npos) return true;
  return false;
}

TEST_F(StatusCommandsE2E, ThumbnailsAndMetadataOfImagesAndOfOtherFiles) {
  const std::string photo = sandbox.root() + "/photo.jpg";
  service::testing::writeImage(photo, service::testing::ImageSpec(400, 200).captured("2024:05:01 09:30:00"));
  // Two sizes followed by rows of numbers is a text form that libvips can load as a matrix image,
  // so this file tests that the helper does not take it for a picture.
  const auto text = file("notes.txt", "2 2\n1 2\n3 4\n");
  // The image library (and all it brings) is loaded by the first request
  // for a picture, not before.
  EXPECT_FALSE(mapsImageLibrary(sandbox.helper().pid()));

  const auto thumbnail = sandbox.ask({{"command", "generateThumbnail"}, {"path", photo}});
  EXPECT_TRUE(mapsImageLibrary(sandbox.helper().pid()));
  const auto base64 = thumbnail["success"]["thumbnailData"].get<std::string>();
  std::vector<std::uint8_t> png(base64.size());
  // EVP_DecodeBlock returns a negative number for malformed input, which the assertion below
  // catches before the length is used.
  const int length = EVP_DecodeBlock(png.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                     static_cast<int>(base64.size()));
  ASSERT_GT(length, 0);
  // The decoded length counts padding as zero bytes: eight characters ending in "==" decode to 6,
  // of which 4 are data. The extra bytes are cut off so that the decoder gets the exact PNG.
  const std::size_t padding = base64.ends_with("==") ? 2 : base64.ends_with("=") ? 1 : 0;
  png.resize(static_cast<std::size_t>(length) - padding);
  const auto decoded = service::testing::decodePng(png);
  ASSERT_TRUE(decoded);
  // The 400 by 200 photo is scaled to a width of 120 with its proportions kept: 120 * 200 / 400 =
  // 60.
  EXPECT_EQ(decoded->width, 120);
  EXPECT_EQ(decoded->height, 60);

  const auto metadata = sandbox.ask({{"command", "getImageMetadata"}, {"path", photo}})["success"]["imageMetadata"];
  EXPECT_EQ(metadata["width"], 400);
  EXPECT_EQ(metadata["height"], 200);
  // The capture time was written without a zone. The reply keeps its clock reading and marks it as
  // UTC.
  EXPECT_EQ(metadata["capturedAt"], "2024-05-01T09:30:00Z");

  // A file that is no picture and an empty path both succeed with nothing in the reply, while a
  // path that is missing or not a string is an error.
  EXPECT_EQ(sandbox.send(json({{"command", "generateThumbnail"}, {"path", text}}).dump()).out, R"({"success":{}})");
  EXPECT_EQ(sandbox.send(json({{"command", "getImageMetadata"}, {"path", ""}}).dump()).out, R"({"success":{}})");
  EXPECT_EQ(sandbox.ask({{"command", "generateThumbnail"}, {"path", 5}}), json({{"error", "generateThumbnail requires path"}}));
  EXPECT_EQ(sandbox.ask({{"command", "getImageMetadata"}}), json({{"error", "getImageMetadata requires path"}}));
}

}  // namespace
}  // namespace corvane::testing
