/*
 * Reads desktop entry files and finds the one that belongs to an id or to an executable.
 * applicationFolders() gives the search order, in which earlier folders win. findDesktopEntry()
 * looks up one id there, while DesktopEntryIndex::load() collects the files below the folders and
 * maps resolved executables to ids. Both read through readDesktopEntry(), which bounds the size
 * and leaves the syntax to GLib's key file parser. splitExec() takes an Exec value apart;
 * quoteExecArgument() and then escapeStringValue() prepare an argument for writing.
 */
#include "platform/apps/DesktopEntries.h"

#include <glib.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/walk/DirectoryStream.h"
#include "platform/fs/RegularFile.h"

namespace corvane::platform {

namespace {

constexpr const char* kGroup = "Desktop Entry";
// Application folders nest a few levels at most ("applications/kde4/...").
constexpr int kMaxFolderDepth = 6;

struct GFreeText {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeText>;

struct KeyFileUnref {
  void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};

// The size seen at opening fixes the buffer, so bytes appended later are not read, and a file that
// has shrunk gives a shorter text.
std::optional<std::string> readBounded(const std::string& path) {
  struct stat status {};
  const UniqueFd fd = openRegularFileForReading(path, &status);
  if (!fd || status.st_size < 0 || static_cast<std::size_t>(status.st_size) > kMaxDesktopEntrySize)
    return std::nullopt;
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  return text;
}

std::optional<std::string> stringKey(GKeyFile* file, const char* key) {
  GText value(g_key_file_get_string(file, kGroup, key, nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

bool flagKey(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  return value != FALSE;
}

std::string_view baseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Sub-folder names become part of the id: kde4/foo.desktop gets the id kde4-foo.desktop.
void collectEntries(const std::string& folder, const std::string& idPrefix, int depth,
                    std::vector<std::pair<std::string, std::string>>& found) {
  auto opened = openFolder(folder);
  if (!opened) return;
  DirectoryStream listing(std::move(*opened));
  std::vector<DirectoryStream::Entry> entries;
  while (auto entry = listing.next()) entries.push_back(std::move(*entry));
  // The order settles equal ids, as load() keeps the first it can read: a/b.desktop and
  // a-b.desktop both give a-b.desktop, and the folder a sorts before the file a-b.desktop.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& entry : entries) {
    const std::string path = folder + "/" + entry.name;
    if (entry.name.ends_with(".desktop")) {
      found.emplace_back(idPrefix + entry.name, path);
      continue;
    }
    // The start folder has depth 0, so files in folders six levels below it are still found, but
    // no folder under those is entered.
    if (depth >= kMaxFolderDepth) continue;
    struct stat status {};
    // Sub-folders are entered only when they are folders themselves, so a
    // link cannot make the walk go round in circles.
    if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      collectEntries(path, idPrefix + entry.name + "-", depth + 1, found);
  }
}

}  // namespace

// Fails when the text does not parse or lacks the group; a missing key just leaves its field at
// the default. The path and id are left for readDesktopEntry() to fill.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string_view language) {
  std::unique_ptr<GKeyFile, KeyFileUnref> file(g_key_file_new());
  // Every translation is kept: the language asked for need not be the
  // process locale.
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
    return std::nullopt;
  if (!g_key_file_has_group(file.get(), kGroup)) return std::nullopt;
  DesktopEntry entry;
  const std::string locale(language);
  GText name(g_key_file_get_locale_string(file.get(), kGroup, "Name",
                                          locale.empty() ? nullptr : locale.c_str(), nullptr));
  if (name) entry.name = name.get();
  if (auto icon = stringKey(file.get(), "Icon"); icon && !icon->empty()) entry.icon = std::move(icon);
  // An Exec that cannot be split gives an empty list and the entry survives; load() then claims no
  // executable for it.
  if (auto exec = stringKey(file.get(), "Exec"))
    entry.exec = splitExec(*exec).value_or(std::vector<std::string>{});
  entry.isApplication = stringKey(file.get(), "Type") == "Application";
  entry.noDisplay = flagKey(file.get(), "NoDisplay");
  entry.hidden = flagKey(file.get(), "Hidden");
  // Presence is tested first because flagKey() is false for a missing key too, and a missing key
  // must not disable autostart.
  entry.autostartDisabled = g_key_file_has_key(file.get(), kGroup, "X-GNOME-Autostart-enabled", nullptr) &&
                            !flagKey(file.get(), "X-GNOME-Autostart-enabled");
  return entry;
}

std::optional<DesktopEntry> readDesktopEntry(const std::string& path, std::string_view language,
                                             std::string id) {
  const auto text = readBounded(path);
  if (!text) return std::nullopt;
  auto entry = parseDesktopEntry(*text, language);
  if (!entry) return std::nullopt;
  entry->path = path;
  entry->id = std::move(id);
  return entry;
}

std::optional<std::vector<std::string>> splitExec(std::string_view exec) {
  // The desktop's own splitter: a shell-like split, then "%%" for a literal
  // percent sign inside each argument.
  const std::string value(exec);
  gint count = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(value.c_str(), &count, &argv, nullptr)) return std::nullopt;
  std::vector<std::string> arguments;
  for (gint i = 0; i < count; ++i) {
    std::string argument;
    for (const char* c = argv[i]; *c != '\0'; ++c) {
      argument += *c;
      // Skips the second sign of a pair: "100%%" becomes "100%", while a field code such as "%f"
      // stays as it is.
      if (c[0] == '%' && c[1] == '%') ++c;
    }
    arguments.push_back(std::move(argument));
  }
  g_strfreev(argv);
  if (arguments.empty()) return std::nullopt;
  return arguments;
}

// Writes one argument in the form that splitExec() undoes. The text a b$% becomes "a b\$%%": the
// blank calls for quotes, the dollar sign gets a backslash, and the percent sign is doubled, which
// happens without quotes too.
std::string quoteExecArgument(std::string_view argument) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  // Control characters too: a value's leading form feed or vertical tab
  // would be taken for blanks and dropped.
  const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos ||
                     std::any_of(argument.begin(), argument.end(), [](char c) {
                       // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be
                       // negative and look like control characters.
                       return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                     });
  std::string out;
  if (quote) out += '"';
  for (const char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

// For an Exec value this step comes after quoteExecArgument(): the backslashes added there are
// doubled here, and the key file parser halves them again before splitExec() sees them.
std::string escapeStringValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // The key file parser drops blanks after the equals sign, so a leading space must be written
      // as \s; later ones survive as they are.
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<std::string> applicationFolders(const std::function<const char*(const char*)>& getenv,
                                            const std::string& processHome) {
  std::vector<std::string> folders;
  const char* dataHome = getenv("XDG_DATA_HOME");
  // Relative entries in these variables are invalid and ignored.
  if (dataHome != nullptr && dataHome[0] == '/')
    folders.push_back(std::string(dataHome) + "/applications");
  else
    folders.push_back(processHome + "/.local/share/applications");
  const char* dataDirs = getenv("XDG_DATA_DIRS");
  std::string_view dirs = dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share:/usr/share";
  while (!dirs.empty()) {
    // The value "/a/:b::/c" gives /a/applications and /c/applications: the trailing slash goes,
    // and the relative and the empty part are skipped.
    const size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
    while (dir.size() > 1 && dir.ends_with('/')) dir.remove_suffix(1);
    if (dir.empty() || dir[0] != '/') continue;
    folders.push_back(std::string(dir) + "/applications");
  }
  return folders;
}

std::optional<DesktopEntry> findDesktopEntry(const std::vector<std::string>& folders, std::string_view id,
                                             std::string_view language) {
  for (const auto& folder : folders) {
    const std::string path = folder + "/" + std::string(id);
    struct stat status {};
    // The first folder that has the file decides, even if the file then cannot be parsed; later
    // folders are not asked.
    if (::stat(path.c_str(), &status) != 0) continue;
    return readDesktopEntry(path, language, std::string(id));
  }
  return std::nullopt;
}

// Such programs run other programs, so their path does not tell which application an entry belongs
// to. The prefix test covers versioned names such as /usr/bin/python3.
bool isGenericLauncher(std::string_view program) {
  static constexpr std::array<std::string_view, 16> kLaunchers = {
      "env", "sh", "bash", "dash", "zsh", "flatpak", "snap", "perl",
      "ruby", "java", "node", "gjs", "mono", "wine", "xdg-open", "pkexec"};
  const std::string_view name = baseName(program);
  return name.starts_with("python") || std::find(kLaunchers.begin(), kLaunchers.end(), name) != kLaunchers.end();
}

// A bare name is searched in PATH; one with a slash is taken as a path. Links are resolved, so
// different links to one program give the same result; anything but an executable regular file
// gives an empty string.
std::string resolveProgramPath(const std::string& program) {
  if (program.empty()) return {};
  GText found(program.find('/') == std::string::npos ? g_find_program_in_path(program.c_str())
                                                    : g_strdup(program.c_str()));
  if (!found) return {};
  char resolved[PATH_MAX];
  if (::realpath(found.get(), resolved) == nullptr) return {};
  struct stat status {};
  if (::stat(resolved, &status) != 0 || !S_ISREG(status.st_mode) || ::access(resolved, X_OK) != 0) return {};
  return resolved;
}

DesktopEntryIndex DesktopEntryIndex::load(const std::vector<std::string>& folders, std::string_view language,
                                          const std::function<std::string(const std::string&)>& resolveProgram) {
  DesktopEntryIndex index;
  for (const auto& folder : folders) {
    std::vector<std::pair<std::string, std::string>> found;
    collectEntries(folder, "", 0, found);
    std::vector<const DesktopEntry*> added;
    for (auto& [id, path] : found) {
      // An entry from an earlier folder keeps its id, hidden or not, so a user's copy can mask a
      // system one.
      if (index.entries_.contains(id)) continue;
      auto entry = readDesktopEntry(path, language, id);
      if (!entry) continue;
      // The pointers are used after further insertions, so entries_ must be a container that keeps
      // its elements in place.
      added.push_back(&index.entries_.emplace(id, std::move(*entry)).first->second);
    }
    // Executables are claimed in folder order, then by id.
    std::sort(added.begin(), added.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
    for (const DesktopEntry* entry : added) {
      if (!entry->visible() || entry->exec.empty() || isGenericLauncher(entry->exec.front())) continue;
      const std::string executable = resolveProgram(entry->exec.front());
      // Keeps the first claim: if the visible entries a.desktop and b.desktop in one folder run
      // the same file, it goes to a.desktop.
      if (!executable.empty()) index.byExecutable_.try_emplace(executable, entry->id);
    }
  }
  return index;
}

const DesktopEntry* DesktopEntryIndex::byId(std::string_view id) const {
  const auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

const DesktopEntry* DesktopEntryIndex::byExecutable(const std::string& executable) const {
  const auto it = byExecutable_.find(executable);
  return it == byExecutable_.end() ? nullptr : byId(it->second);
}

}  // namespace corvane::platform
