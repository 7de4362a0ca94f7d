/*
 * Manages one desktop entry file that starts a program at login. The file itself is the only
 * state: enabling writes it, disabling unlinks it, and the query reads it back from disk each
 * time, so a change made by the desktop or the user is seen. Writing goes through a temporary file
 * in the same folder, and failures come back as errno values.
 */
#include "platform/desktop/AutostartEntry.h"

#include <fcntl.h>
#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/apps/DesktopEntries.h"
#include "platform/fs/UniqueFd.h"

namespace corvane::platform {

AutostartEntry::AutostartEntry(std::string folder, std::string fileName)
    : folder_(std::move(folder)), fileName_(std::move(fileName)) {}

std::string AutostartEntry::defaultFolder(const std::function<const char*(const char*)>& getenv,
                                          const std::string& processHome) {
  // Only an absolute value counts: "/cfg" gives "/cfg/autostart", while "cfg", an empty value or
  // an unset variable falls back to the home folder.
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/autostart";
  return processHome + "/.config/autostart";
}

std::string AutostartEntry::contents(const std::string& programPath, const std::string& name) {
  // The path is quoted as an Exec argument first and escaped as a string value second, because a
  // reader undoes the two layers in the opposite order.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + escapeStringValue(name) + "\n"
         "Exec=" + escapeStringValue(quoteExecArgument(programPath)) + "\n"
         "Icon=corvanehelper\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartEntry::isEnabled() const {
  const auto entry = readDesktopEntry(path(), "");
  return entry && !entry->hidden && !entry->autostartDisabled;
}

int AutostartEntry::enable(const std::string& programPath, const std::string& name) const {
  // A desktop entry holds UTF-8 only: a path that is not would be written
  // but never started, so nothing is written.
  if (!g_utf8_validate(programPath.data(), static_cast<gssize>(programPath.size()), nullptr) ||
      !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
    return EILSEQ;
  std::error_code error;
  if (!std::filesystem::is_directory(folder_, error)) {
    std::filesystem::create_directories(folder_, error);
    if (error) return error.value();
    ::chmod(folder_.c_str(), 0700);
  }
  // A fresh file of our own beside the entry, then renamed over it, so a
  // desktop reading the folder sees the old entry or the new one whole.
  std::string temporary = folder_ + "/." + fileName_ + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return errno;
  const std::string text = contents(programPath, name);
  int failure = 0;
  std::size_t written = 0;
  while (failure == 0 && written < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failure = n < 0 ? errno : EIO;
    else written += static_cast<std::size_t>(n);
  }
  // mkostemp creates the file with mode 0600, so the entry's usual mode is set before the rename
  // makes it visible.
  if (failure == 0 && ::fchmod(fd.get(), 0644) != 0) failure = errno;
  // The data reaches the disk before the name does; otherwise a crash could leave an empty entry
  // in place of the old one.
  if (failure == 0 && ::fsync(fd.get()) != 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path().c_str()) != 0) failure = errno;
  if (failure != 0) ::unlink(temporary.c_str());
  return failure;
}

int AutostartEntry::disable() const {
  // A missing file already is the wanted state, so a second call also returns 0.
  if (::unlink(path().c_str()) != 0 && errno != ENOENT) return errno;
  return 0;
}

}  // namespace corvane::platform
