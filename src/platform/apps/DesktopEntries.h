// Desktop entries: the ".desktop" files through which a desktop knows its
// installed applications. Reading one (localised name, icon, what it runs),
// finding them in the application folders, and the rules of the Exec line
// both ways: how a desktop splits it, and how a program path is quoted so
// that it splits back to exactly that path.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

class HomeFolders;

struct DesktopEntry {
  std::string id;    // "org.example.App.desktop"; "" when read outside a folder
  std::string path;  // the file it was read from
  std::string name;  // Name, localised for the language asked for
  std::optional<std::string> icon;
  // Exec split as a desktop splits it (field codes such as %u are kept);
  // empty when the entry has no Exec or it cannot be split.
  std::vector<std::string> exec;
  bool isApplication = false;  // Type=Application
  bool noDisplay = false;
  bool hidden = false;
  // X-GNOME-Autostart-enabled=false: an autostart entry switched off.
  bool autostartDisabled = false;

  // Shown to the user as an application.
  bool visible() const { return isApplication && !noDisplay && !hidden; }
};

// Desktop entries are small; a larger file is not read.
inline constexpr std::size_t kMaxDesktopEntrySize = 256 * 1024;

// Reads the regular file at `path` (links followed, never a FIFO or device).
// None when it cannot be read or has no "Desktop Entry" group. `language`
// picks the localised Name ("ru" reads Name[ru] when present).
std::optional<DesktopEntry> readDesktopEntry(const std::string& path, std::string_view language,
                                             std::string id = {});
// The same from the text of a file.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string_view language);

// Splits the value of an Exec key (already unescaped as a string value) the
// way a desktop does: arguments separated by blanks, double quotes group,
// and inside them a backslash escapes '"', '`', '$' and '\'. None when the
// value does not split (an open quote) or holds no argument.
std::optional<std::vector<std::string>> splitExec(std::string_view exec);

// One argument written for an Exec line, before string-value escaping:
// quoted when it holds a character the Desktop Entry rules reserve or a
// control character, with
// '"', '`', '$' and '\' escaped inside the quotes; '%' doubled.
std::string quoteExecArgument(std::string_view argument);
// A string value of a desktop entry: '\' doubled, newline, tab and carriage
// return written as \n, \t, \r, and a leading space as \s.
std::string escapeStringValue(std::string_view value);

// The folders that hold the entries of installed applications, most
// important first: $XDG_DATA_HOME/applications (default
// <home>/.local/share/applications), then <dir>/applications for each dir
// of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
std::vector<std::string> applicationFolders(const std::function<const char*(const char*)>& getenv,
                                            const std::string& processHome);

// The entry with that id ("corvanehelper.desktop") from the first folder
// that has it, without reading the others.
std::optional<DesktopEntry> findDesktopEntry(const std::vector<std::string>& folders, std::string_view id,
                                             std::string_view language);

// The programs a desktop entry commonly runs on behalf of another (env,
// shells, interpreters, sandbox launchers): an Exec naming one of them
// says nothing about which application a process of that program is.
bool isGenericLauncher(std::string_view program);

// The entries of the installed applications, read once.
class DesktopEntryIndex {
 public:
  // Reads every "*.desktop" under the folders; an entry in a sub-folder
  // gets an id with '-' for '/'. An id found in an earlier folder hides the
  // same id in later ones. `resolveProgram` turns an Exec program (a name
  // searched in $PATH, or a path) into the real path of the file it runs;
  // "" when it is not found.
  static DesktopEntryIndex load(const std::vector<std::string>& folders, std::string_view language,
                                const std::function<std::string(const std::string&)>& resolveProgram);

  const DesktopEntry* byId(std::string_view id) const;
  // The first visible entry (by folder, then id) whose Exec runs this
  // executable, given as the real path; generic launchers never match.
  const DesktopEntry* byExecutable(const std::string& executable) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, DesktopEntry, std::less<>> entries_;  // by id
  std::map<std::string, std::string, std::less<>> byExecutable_;  // real path -> id
};

// The real path of the program an Exec names: a name without '/' is
// searched in $PATH; "" when there is no such executable file.
std::string resolveProgramPath(const std::string& program);

}  // namespace corvane::platform
