// The user's launch agents: listing the agent files of the launch-agents
// folder and switching one off by renaming it to end in ".disabled".

#include <algorithm>

#include "platform/fs/EntryStatus.h"
#include "platform/fs/FileError.h"
#include "platform/walk/FolderLister.h"
#include "platform/fs/HeldEntry.h"
#include "platform/data/PathText.h"
#include "platform/formats/PropertyList.h"
#include "platform/fs/SystemPath.h"
#include "platform/walk/TreeRemoval.h"
#include "platform/data/Unicode.h"
#include "service/LaunchItems.h"
#include "records/LaunchAgentIPC.h"

namespace corvane::service {

namespace {

bool isAgentFileName(const std::string& name) {
  return name.ends_with(".plist") || name.ends_with(".plist.disabled");
}

}  // namespace

std::optional<std::vector<records::LaunchAgentIPC>> LaunchItemService::readLaunchAgents() const {
  const std::string folder = launchAgentsFolder();
  const auto& lister = *environment_.folderLister;
  const auto listing = lister.list(folder);
  if (!listing) return std::nullopt;

  std::vector<std::string> names;
  names.reserve(listing->size());
  for (const auto& entry : *listing) names.push_back(entry.name);
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return platform::canonicalCompare(a, b) < 0; });

  std::vector<records::LaunchAgentIPC> agents;
  for (const auto& name : names)
    if (auto agent = readLaunchAgent(name, folder)) agents.push_back(std::move(*agent));
  return agents;
}

std::optional<records::LaunchAgentIPC> readLaunchAgent(const std::string& fileName,
                                                                     const std::string& folder) {
  if (!isAgentFileName(fileName)) return std::nullopt;
  records::LaunchAgentIPC agent;
  agent.path = platform::appendingPathComponent(folder, fileName);
  if (const auto list = platform::PropertyList::readFile(agent.path); list && list->isDictionary()) {
    agent.label = list->string("Label");
    agent.program = list->string("Program");
    agent.programArguments = list->stringArray("ProgramArguments");
  }
  // The arguments name the executable when they are given; "Program" only
  // when they are not.
  std::optional<std::string> executable = agent.program;
  if (agent.programArguments && !agent.programArguments->empty()) executable = agent.programArguments->front();
  agent.executableExists = !executable || platform::itemExists(*executable, platform::FollowLinks::yes);
  return agent;
}

std::optional<std::string> LaunchItemService::disableLaunchAgent(const std::string& path) const {
  const std::string refused = "disableLaunchAgent: путь вне ~/Library/LaunchAgents: " + path;
  if (!isDisableableLaunchAgentPath(path)) return refused;
  if (path.ends_with(".disabled")) return std::nullopt;

  // From here on the file is reached through its folder, held once: the
  // checks, the removal of an older copy and the rename all act on this
  // folder and this name, whatever the path text comes to name meanwhile.
  auto held = platform::holdEntry(path);
  if (!held) {
    // A text that cannot name an entry is an error; a folder that is not
    // there holds nothing to switch off.
    if (held.error() == EINVAL) return platform::fileWriteError(EINVAL, path).description;
    return std::nullopt;
  }
  // The guard again, on where the held entry really is: a ".." after a link
  // can lead the kernel to another folder than the text's.
  if (!isDisableableLaunchAgentPath(held->location)) return refused;
  const int folder = held->folder.get();
  const std::string& name = held->name;
  if (!platform::statEntry(folder, name, platform::FollowLinks::yes)) return std::nullopt;

  const std::string disabledName = name + ".disabled";
  const std::string disabledPath = path + ".disabled";
  // An older switched-off copy gives way to this one.
  if (const auto older = platform::statEntry(folder, disabledName, platform::FollowLinks::no)) {
    if (auto removed = platform::removeEntry(folder, disabledName, disabledPath, *older); !removed)
      return removed.error().description;
  }
  if (auto renamed = platform::renameInFolder(folder, name, disabledName, path); !renamed)
    return renamed.error().description;
  return std::nullopt;
}

}  // namespace corvane::service
