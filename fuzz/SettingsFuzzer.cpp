// The settings files the helper shares with the main application: any bytes
// in the file read as some values or as an empty store, and a write keeps
// every other value as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Sandbox.h"
#include "platform/user/SettingsStore.h"

namespace {

using corvane::platform::SettingsStore;

std::string g_path;

void check(bool condition) {
  if (!condition) std::abort();
}

// A text, a flag and an integer key of the helper, and a key the fuzzer
// finds easily.
constexpr const char* kKeys[] = {"CorvaneHelper.publishedVersion", "hasCompletedFirstLaunch",
                                 "Corvane.deepLink.launchDestinationDate", "a"};

using Values = std::vector<std::tuple<std::optional<std::string>, std::optional<bool>, std::optional<std::int64_t>,
                                      std::optional<double>, bool>>;

Values read(const SettingsStore& store) {
  Values values;
  for (const char* key : kKeys)
    values.emplace_back(store.string(key), store.flag(key), store.integer(key), store.doubleValue(key),
                        store.contains(key));
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  g_path = corvane::fuzzing::scratchFolder(argc, argv) + "/defaults.json";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(fd >= 0 && ::write(fd, data, size) == static_cast<ssize_t>(size));
  ::close(fd);

  SettingsStore store(g_path);
  const Values before = read(store);
  // A file that reads as a store keeps all its other values through a
  // write; one that does not reads as empty before and after. Writing is
  // slow, so one input in eight (chosen by its first byte) writes.
  if (size == 0 || data[0] % 8 != 0) return 0;
  if (store.setString("fuzz.written", "value")) {
    check(store.string("fuzz.written") == "value");
    check(read(store) == before);
  }
  return 0;
}
