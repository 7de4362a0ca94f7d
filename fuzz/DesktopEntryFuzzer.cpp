// Desktop entries, as the helper reads them from the application folders,
// from files that a running program's environment names, and from its own
// autostart entry. Whatever the bytes, the reader answers or refuses; and a
// program path written into the autostart entry reads back, the way a
// desktop splits Exec, as exactly that path.
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop/AutostartEntry.h"
#include "platform/apps/DesktopEntries.h"

namespace {

using namespace corvane::platform;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const char* language : {"", "ru", "pt_BR"}) {
    if (const auto entry = parseDesktopEntry(bytes, language)) {
      if (entry->visible()) check(entry->isApplication);
      for (const auto& argument : entry->exec) (void)isGenericLauncher(argument);
    }
  }
  if (const auto arguments = splitExec(bytes)) check(!arguments->empty());

  // The round trip: any path a program can have (text the entry format can
  // carry: UTF-8 without NUL).
  if (bytes.empty() || bytes.find('\0') != std::string::npos || !g_utf8_validate(bytes.data(), size, nullptr))
    return 0;
  const auto written = parseDesktopEntry(AutostartEntry::contents(bytes, "Corvane Helper"), "");
  check(written.has_value());
  check(written->exec == std::vector<std::string>{bytes});
  check(written->name == "Corvane Helper");
  check(written->isApplication && !written->hidden && !written->autostartDisabled);
  return 0;
}
