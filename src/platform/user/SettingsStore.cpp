// User defaults in a JSON file: reads without a lock (writers replace the
// file by rename, so a reader sees the old or the new file whole), writes
// under flock on a lock file beside it.
#include "platform/user/SettingsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/fs/RegularFile.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

namespace {

using nlohmann::json;

// Settings are flat; deeper nesting than this only comes from a damaged or
// hostile file, and writing it back out would recurse that deep.
constexpr int kMaxNesting = 64;

struct Document {
  json object = json::object();
  // False when a file exists but could not be used; a write then replaces it.
  bool intact = true;
};

bool isRegularFile(int fd, struct stat* info) {
  return ::fstat(fd, info) == 0 && S_ISREG(info->st_mode);
}

// The whole file, or none when it is larger than the cap or unreadable.
std::optional<std::string> readSettingsText(int fd) {
  struct stat info{};
  if (!isRegularFile(fd, &info) || info.st_size > static_cast<off_t>(SettingsStore::kMaxFileSize))
    return std::nullopt;
  return platform::readCapped(fd, SettingsStore::kMaxFileSize);
}

Document load(const std::string& path) {
  // O_NONBLOCK so that a FIFO planted at the path cannot hold the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return {json::object(), errno == ENOENT || errno == ENOTDIR};
  auto text = readSettingsText(fd.get());
  if (!text) return {json::object(), false};

  bool tooDeep = false;
  const json::parser_callback_t limitDepth = [&tooDeep](int depth, json::parse_event_t event, json&) {
    const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && depth >= kMaxNesting) tooDeep = true;
    return !tooDeep;
  };
  json parsed = json::parse(*text, limitDepth, /*allow_exceptions=*/false);
  if (tooDeep || !parsed.is_object()) return {json::object(), false};
  return {std::move(parsed), true};
}

std::optional<json> storedValue(const std::string& path, std::string_view key) {
  if (path.empty()) return std::nullopt;
  Document document = load(path);
  auto found = document.object.find(key);
  if (found == document.object.end()) return std::nullopt;
  return std::move(*found);
}

// Threads of this process queue here, so that only one of them at a time
// waits on the lock file.
std::mutex& processWriteMutex() {
  static std::mutex mutex;
  return mutex;
}

// Creates the missing folders of `folder` with mode 0700.
bool makeFolders(const std::string& folder) {
  for (std::size_t end = 1; end <= folder.size(); ++end) {
    if (end != folder.size() && folder[end] != '/') continue;
    const std::string prefix = folder.substr(0, end);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Writes `text` to a new file in `folder` and renames it over `path`.
bool replaceFile(const std::string& folder, std::string_view name, const std::string& path,
                 std::string_view text) {
  std::string temporary = folder + "/." + std::string(name) + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return false;
  const bool written = writeAll(fd.get(), text) && ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0;
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself lasts only once the folder is on disk.
  if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) ::fsync(dir.get());
  return true;
}

// base + "/" + rest, without doubling a slash that ends base.
std::string joinPath(std::string base, std::string_view rest) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + std::string(rest);
}

}  // namespace

SettingsStore::SettingsStore(std::string filePath) : path_(std::move(filePath)) {}

SettingsStore SettingsStore::standard(const HomeFolders& homes) {
  // Only an absolute $XDG_CONFIG_HOME counts; a relative one is ignored.
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  const std::string config = configured != nullptr && configured[0] == '/'
                                 ? std::string(configured)
                                 : joinPath(homes.processHome(), ".config");
  return SettingsStore(joinPath(config, "CorvaneHelper/defaults.json"));
}

SettingsStore SettingsStore::suite(std::string_view groupIdentifier,
                                   const GroupContainerLocator& locator, const HomeFolders& homes) {
  // The identifier becomes a file name; one that cannot be gives a store
  // without a file, which reads empty and refuses writes.
  if (groupIdentifier.empty() || groupIdentifier == "." || groupIdentifier == ".." ||
      groupIdentifier.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return SettingsStore(std::string());
  return SettingsStore(joinPath(groupContainerPath(groupIdentifier, locator, homes),
                                "Library/Preferences/" + std::string(groupIdentifier) + ".json"));
}

std::optional<std::string> SettingsStore::string(std::string_view key) const {
  auto value = storedValue(path_, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> SettingsStore::flag(std::string_view key) const {
  auto value = storedValue(path_, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::int64_t> SettingsStore::integer(std::string_view key) const {
  auto value = storedValue(path_, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned() &&
      value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return value->get<std::int64_t>();
}

std::optional<double> SettingsStore::doubleValue(std::string_view key) const {
  auto value = storedValue(path_, key);
  if (!value || !value->is_number_float()) return std::nullopt;
  return value->get<double>();
}

bool SettingsStore::contains(std::string_view key) const { return storedValue(path_, key).has_value(); }

bool SettingsStore::setString(std::string_view key, std::string_view value) { return write(key, value); }
bool SettingsStore::setFlag(std::string_view key, bool value) { return write(key, value); }
bool SettingsStore::setInteger(std::string_view key, std::int64_t value) { return write(key, value); }
bool SettingsStore::setDouble(std::string_view key, double value) {
  // JSON has no form for NaN or infinities.
  return std::isfinite(value) && write(key, value);
}
bool SettingsStore::remove(std::string_view key) { return write(key, std::nullopt); }

bool SettingsStore::write(std::string_view key, std::optional<Value> value) {
  const std::size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  const std::string_view name = slash == std::string::npos ? std::string_view(path_)
                                                            : std::string_view(path_).substr(slash + 1);
  if (name.empty()) return false;

  // Removing what is not there changes nothing, not even the folders.
  if (!value) {
    const Document current = load(path_);
    if (current.intact && !current.object.contains(key)) return true;
  }

  std::lock_guard processLock(processWriteMutex());
  if (!makeFolders(folder)) return false;
  const std::string lockPath = path_ + ".lock";
  // Held until this function returns, after the rename.
  UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
  struct stat info{};
  if (!lock || !isRegularFile(lock.get(), &info)) return false;
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }

  Document document = load(path_);
  if (value) {
    json& slot = document.object[std::string(key)];
    std::visit([&slot](auto given) { slot = given; }, *value);
  } else if (document.object.erase(std::string(key)) == 0 && document.intact) {
    return true;
  }

  std::string text;
  try {
    text = document.object.dump(2) + "\n";
  } catch (const json::exception&) {  // invalid UTF-8 in a key or a text
    return false;
  }
  return replaceFile(folder, name, path_, text);
}

}  // namespace corvane::platform
