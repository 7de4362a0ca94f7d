// Starting a program at login the way desktops do: an XDG autostart entry,
// "<config>/autostart/<name>.desktop", whose Exec runs the program. Written
// whole (a temporary file renamed into place), removed to switch it off.
#pragma once

#include <functional>
#include <string>

namespace corvane::platform {

class AutostartEntry {
 public:
  AutostartEntry(std::string folder, std::string fileName);

  // $XDG_CONFIG_HOME/autostart when that is absolute, else
  // <home>/.config/autostart.
  static std::string defaultFolder(const std::function<const char*(const char*)>& getenv,
                                   const std::string& processHome);
  // The entry's text: the program's path quoted for Exec, and the name.
  static std::string contents(const std::string& programPath, const std::string& name);

  const std::string& folder() const { return folder_; }
  std::string path() const { return folder_ + "/" + fileName_; }

  // The entry exists, reads as a desktop entry, and is neither hidden
  // (Hidden=true) nor switched off (X-GNOME-Autostart-enabled=false).
  bool isEnabled() const;
  // Writes the entry, making its folder when missing. 0, or the errno of
  // the step that failed (the old entry, if any, is then untouched);
  // EILSEQ for a path or name that is not UTF-8, which no entry can hold.
  [[nodiscard]] int enable(const std::string& programPath, const std::string& name) const;
  // Removes the entry; an entry that is not there is no error. 0 or errno.
  [[nodiscard]] int disable() const;

 private:
  std::string folder_;
  std::string fileName_;
};

}  // namespace corvane::platform
