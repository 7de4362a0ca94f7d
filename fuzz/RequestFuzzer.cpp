// Fuzzes the request path: bytes -> parse -> dispatch -> encode. Whatever
// arrives, the helper must either answer with exactly one of "success" or
// "error" in valid JSON, or (for an unreadable request) the "Invalid JSON"
// error, and never crash.
//
// Every one of the 36 commands runs for real, inside a sandbox (Sandbox.h)
// whose root holds a small home folder, an application bundle and a few data
// files; a command that may change them is followed by a fresh copy. Where
// no sandbox can be made, only the commands that change nothing and read
// only what they are given run.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Sandbox.h"
#include "socket/CommandDispatcher.h"
#include "socket/RequestParser.h"
#include "records/SocketResponse.h"

namespace {

namespace fs = std::filesystem;

bool g_sandboxed = false;

const std::set<std::string_view> kCommandsThatChangeNothing = {"ping", "fileIdentities", "getImageMetadata",
                                                               "generateThumbnail"};

// Commands after which the tree is made afresh.
const std::set<std::string_view> kCommandsThatChangeTheTree = {
    "deletePaths",           "deleteDeveloperCaches",   "deleteUninstallPlan",   "cleanupInstalledAppLeftovers",
    "trashVerifiedDuplicates", "disableLaunchAgent",    "disableLoginWindowItem", "deleteDocumentVersion",
    "deleteSimulatorRuntime", "trashViaFinder",         "getStatus"};

constexpr const char* kHome = "/home/fuzz";

void write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// A 1x1 PNG.
const unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                              0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                              0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                              0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
                              0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The world the commands see; its paths are in the dictionary and seeds.
void buildTree() {
  const std::string home = kHome;
  for (const char* root : {kHome, "/Applications", "/data"}) fs::remove_all(root);
  write(home + "/Library/LaunchAgents/com.example.agent.plist",
        plist("<dict><key>Label</key><string>com.example.agent</string><key>ProgramArguments</key>"
              "<array><string>/data/tool</string></array></dict>"));
  write(home + "/Library/LaunchAgents/old.plist.disabled", plist("<dict/>"));
  write(home + "/Library/Preferences/loginwindow.plist",
        plist("<dict><key>AutoLaunchedApplicationDictionary</key><array>"
              "<dict><key>Path</key><string>/Applications/Example.app</string></dict>"
              "<dict><key>Path</key><string>/data/a.txt</string></dict></array></dict>"));
  write(home + "/Library/Application Support/MobileSync/Backup/00008030-001A/Info.plist",
        plist("<dict><key>Device Name</key><string>Phone</string></dict>"));
  write(home + "/Library/Application Support/Example/settings.json", "{}");
  write(home + "/Library/Caches/com.example.app/cache.bin", std::string(5000, 'c'));
  write(home + "/Library/Preferences/com.example.app.plist", plist("<dict/>"));
  write(home + "/Library/Developer/Xcode/DerivedData/Project-abc/Build/x.o", "o");
  write(home + "/tmp/com.example.app.XXXX/scratch", "t");
  write(home + "/tmp/example.tmp", "t");
  write("/Applications/Example.app/Contents/Info.plist",
        plist("<dict><key>CFBundleIdentifier</key><string>com.example.app</string>"
              "<key>CFBundleExecutable</key><string>Example</string></dict>"));
  write("/Applications/Example.app/Contents/MacOS/Example", "#!/bin/sh\n");
  write("/data/a.txt", "same bytes");
  write("/data/b.txt", "same bytes");
  write("/data/c.bin", std::string(70000, 'b'));
  write("/data/sub/d.txt", "d");
  write("/data/image.png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
  write("/data/repo/.git/HEAD", "ref: refs/heads/main\n");
  write("/data/repo/src/main.c", "int main(void) { return 0; }\n");
  write("/data/tool", "#!/bin/sh\n");
}

void populate() {
  const std::string home = kHome;
  ::setenv("HOME", kHome, 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  ::setenv("TMPDIR", (home + "/tmp").c_str(), 1);
  ::setenv("CORVANE_GROUP_CONTAINER", (home + "/container").c_str(), 1);
  ::setenv("CORVANE_TRUSTED_SIGNERS", "/nonexistent", 1);
  buildTree();
}

bool runsHere(std::string_view command) {
  if (g_sandboxed || kCommandsThatChangeNothing.contains(command)) return true;
  for (const auto& entry : corvane::socket::commandTable())
    if (entry.name == command) return false;
  return true;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  g_sandboxed = corvane::fuzzing::enterSandbox(argc, argv, populate);
  if (!g_sandboxed && !corvane::fuzzing::startsJobsOnly(*argc, *argv)) {
    std::fprintf(stderr, "fuzz_request: no sandbox here; only commands that change nothing run\n");
    // Keep reads away from the real home folder.
    ::setenv("HOME", "/nonexistent-corvane-fuzz-home", 1);
    ::setenv("CORVANE_GROUP_CONTAINER", "/nonexistent-corvane-fuzz-container", 1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::socket;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  SocketResponse response;
  if (const auto parsed = parseRequest(bytes)) {
    check(parsed->object.is_object());
    if (!runsHere(parsed->command)) return 0;
    response = handleCommand(parsed->command, parsed->object);
    if (g_sandboxed && kCommandsThatChangeTheTree.contains(parsed->command)) buildTree();
  } else {
    response = SocketResponse::fail("Invalid JSON");
  }
  check(response.success.has_value() != response.error.has_value());

  const auto encoded = encodeResponse(response);
  if (encoded.failure) return 0;  // answered with "Encode failed"
  const auto reply = nlohmann::json::parse(encoded.bytes, nullptr, /*allow_exceptions=*/false);
  check(!reply.is_discarded() && reply.is_object() && reply.size() == 1);
  check(reply.contains("success") ? reply["success"].is_object() : reply["error"].is_string());
  return 0;
}
