// The /proc files the helper and the tray read: a process's stat, status and
// comm (through the real process table, pointed at a folder that stands in
// for /proc), meminfo, the memory pressure file and mountinfo. Every input is
// each of those files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "Sandbox.h"
#include "menubar/model/MemoryReadings.h"
#include "platform/process/ProcessTable.h"
#include "platform/trash/TrashLocations.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane;

std::string g_data;  // <proc>/1/{stat,status,comm} all lead here

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string proc = fuzzing::scratchFolder(argc, argv) + "/proc";
  fs::create_directories(proc + "/1");
  g_data = proc + "/data";
  for (const char* name : {"stat", "status", "comm"}) fs::create_symlink("../data", proc + "/1/" + name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int fd = ::open(g_data.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
  ::close(fd);

  static const platform::ProcProcessTable table(fs::path(g_data).parent_path().string());
  (void)table.taskInfo(1);
  (void)table.name(1);
  (void)table.effectiveUid(1);
  if (const auto footprint = table.physicalFootprint(1)) check(*footprint >= 0);

  const auto memory = platform::parseMemInfo(text);
  (void)menubar::levelFromMemInfo(memory);
  check(menubar::swapUsedBytes(memory) >= 0);
  if (const auto stall = platform::parsePressureStall(text)) (void)menubar::levelFromStall(*stall);
  (void)platform::parseMountPoints(text);
  return 0;
}
