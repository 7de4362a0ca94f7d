// The cursor of the temporary-file pages ("after": a name and a time) as a
// request brings it, run through the real row against a temporary folder
// that holds a few files of the application.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "Sandbox.h"
#include "socket/CommandDispatcher.h"
#include "socket/RequestParser.h"
#include "records/SocketResponse.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane;

// Set once by LLVMFuzzerInitialize and only read afterwards; every request names this folder as
// its appPath.
std::string g_app;

void check(bool condition) {
  if (!condition) std::abort();
}

// Sets the time last, through the path, because writing the bytes would move it to the present;
// the temporary stream has already closed the file by then.
void write(const std::string& path, const std::string& bytes, std::time_t modified) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

// Lays out the folder once for all inputs. TMPDIR and HOME are pointed into the scratch folder
// before the first request runs.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string root = fuzzing::scratchFolder(argc, argv);
  const std::string temporary = root + "/tmp";
  ::setenv("TMPDIR", temporary.c_str(), 1);
  ::setenv("HOME", (root + "/home").c_str(), 1);
  g_app = root + "/Example.app";
  write(g_app + "/Contents/Info.plist",
        "<plist><dict><key>CFBundleIdentifier</key><string>com.example.app</string></dict></plist>", 0);
  const char* names[] = {"com.example.app", "com.example.app.1", "com.example.app-\u00E9", "com.example.app.x",
                         "other"};
  std::time_t when = 1700000000;
  // Each name gets its own time, 17 seconds apart: the first 1700000017, the last 1700000085.
  for (const char* name : names) write(temporary + "/" + name, "t", when += 17);
  // The inner file shares the time of "other", 1700000085; its folder keeps the time of its
  // creation.
  write(temporary + "/com.example.app.d/inner", "t", when);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input goes in as raw JSON, not as a quoted string, so it can be a value of any type, or
  // close "after" and add members of its own. The input null, for example, ends the request with
  // "after":null}.
  const std::string request = R"({"command":"temporaryLeftoverPage","bundleId":"com.example.app","appPath":)" +
                              nlohmann::json(g_app).dump() + R"(,"after":)" +
                              std::string(reinterpret_cast<const char*>(data), size) + "}";
  const auto parsed = socket::parseRequest(request);
  if (!parsed) return 0;
  const auto response = socket::handleCommand(parsed->command, parsed->object);
  // Comparing the two flags for inequality demands exactly one of success and error, never both or
  // neither.
  check(response.success.has_value() != response.error.has_value());
  check(socket::encodeResponse(response).failure || !socket::encodeResponse(response).bytes.empty());
  return 0;
}
