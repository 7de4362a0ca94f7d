// One launch-agent file of the user's launch-agents folder, as listed for
// the main application.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/RecordCodec.h"

namespace corvane::records {

struct LaunchAgentIPC {
  std::string path;
  std::optional<std::string> label;
  std::optional<std::string> program;
  std::optional<std::vector<std::string>> programArguments;
  bool executableExists = true;

  static constexpr auto fields() {
    return std::make_tuple(field("path", &LaunchAgentIPC::path), field("label", &LaunchAgentIPC::label),
                           field("program", &LaunchAgentIPC::program),
                           field("programArguments", &LaunchAgentIPC::programArguments),
                           field("executableExists", &LaunchAgentIPC::executableExists));
  }
};

}  // namespace corvane::records
