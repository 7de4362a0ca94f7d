// The user's launch agents and login-window items. They only read and
// change the files in the user's Library folder; no running agent is
// stopped or unloaded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/LaunchAgentIPC.h"
#include "records/LoginWindowItemIPC.h"

namespace corvane::platform {
class FolderLister;
class HomeFolders;
}  // namespace corvane::platform

namespace corvane::service {

// The agent file of the folder; none unless the name ends in ".plist" or
// ".plist.disabled".
std::optional<records::LaunchAgentIPC> readLaunchAgent(const std::string& fileName, const std::string& folder);

class LaunchItemService {
 public:
  // What the launch items are read through. Every member is set and
  // outlives the service.
  struct Environment {
    const platform::HomeFolders* homes;
    const platform::FolderLister* folderLister;

    // The production layer.
    static Environment system();
  };

  explicit LaunchItemService(Environment environment) : environment_(environment) {}

  // The agents of the launch-agents folder by file name; none when the
  // folder cannot be listed.
  std::optional<std::vector<records::LaunchAgentIPC>> readLaunchAgents() const;
  // Renames the agent file to end in ".disabled"; none means success.
  std::optional<std::string> disableLaunchAgent(const std::string& path) const;
  // The login window's items by path; none when its file exists but is not
  // a readable dictionary.
  std::optional<std::vector<records::LoginWindowItemIPC>> readLoginWindowItems() const;
  // Removes the items with exactly that path; none means success.
  std::optional<std::string> disableLoginWindowItem(const std::string& targetPath) const;

  // A ".plist" or ".plist.disabled" name directly in the launch-agents folder
  // (the folders on the way resolved, the file itself not).
  bool isDisableableLaunchAgentPath(const std::string& path) const;
  // An absolute path other than the login-window file itself.
  bool isValidLoginItemTargetPath(const std::string& targetPath) const;
  std::string launchAgentsFolder() const;
  std::string loginWindowFile() const;

 private:
  Environment environment_;
};

}  // namespace corvane::service
