// The developer tools' simulator runtimes: the listing with every mounted
// image measured on disk, its verification, and deleting one runtime.
#pragma once

#include <cstdint>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/Subprocess.h"
#include "records/SimulatorRuntimeImageIPC.h"
#include "service/SimulatorRuntimeImageScanner.h"

namespace corvane::service {

class SimulatorRuntimeService {
 public:
  // The tools the runtimes are listed, measured and deleted with.
  struct Environment {
    platform::ToolPaths tools;

    // The production layer.
    static Environment system() { return {}; }
  };

  explicit SimulatorRuntimeService(Environment environment) : environment_(std::move(environment)) {}

  // The installed runtime images in the tools' order (largest first), each
  // with its size measured on disk where it is mounted; empty when the tools
  // cannot list them.
  std::vector<records::SimulatorRuntimeImageIPC> scanSimulatorRuntimes() const;
  // Measures one mounted image and stores the size (also 0) under its
  // identifier, then leaves the group.
  void measureRuntimeSize(const std::string& mountPath, std::mutex& lock,
                          std::map<std::string, std::int64_t>& measurements, const std::string& identifier,
                          std::latch& group) const;
  // The installed images as the tools list them, unmeasured; none when the
  // listing fails.
  std::optional<std::vector<SimulatorRuntimeImage>> verifySimulatorRuntimes() const;
  // A text the tools accept as a runtime identifier.
  static bool isRuntimeIdentifier(std::string_view text) { return SimulatorRuntimeImageScanner::isUUID(text); }
  // Deletes one runtime; none means it was deleted, else the error text.
  std::optional<std::string> deleteSimulatorRuntime(const std::string& identifier) const;

 private:
  Environment environment_;
};

}  // namespace corvane::service
