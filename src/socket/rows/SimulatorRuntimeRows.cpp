// Rows of the simulator-runtime commands.
#include "service/HelperService.h"
#include "service/SimulatorRuntimes.h"
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

// Fields are filled by position, so a change to the record's field order must be repeated here.
// The seventh field has no counterpart in the image and stays empty; the order of the images is
// kept.
std::vector<records::SimulatorRuntimeImageIPC> runtimeIPCList(const std::vector<service::SimulatorRuntimeImage>& images) {
  std::vector<records::SimulatorRuntimeImageIPC> records;
  records.reserve(images.size());
  for (const auto& image : images) {
    records.push_back({image.identifier, image.platform, image.version, image.build, image.sizeBytes, image.deletable,
                       std::nullopt, image.imagePath});
  }
  return records;
}

SocketResponse scanSimulatorRuntimes(std::string_view, const Request&) {
  SocketResponse::SuccessPayload payload;
  // The scan already returns finished records, so runtimeIPCList is not needed here as it is for
  // the verified images.
  payload.simulatorRuntimes = service::HelperService::shared().simulatorRuntimes().scanSimulatorRuntimes();
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse verifySimulatorRuntimes(std::string_view, const Request&) {
  const auto images = service::HelperService::shared().simulatorRuntimes().verifySimulatorRuntimes();
  // An empty optional is a failed verification; an empty list is a success with no runtimes.
  if (!images) return SocketResponse::fail("Unable to verify installed simulator runtimes");
  SocketResponse::SuccessPayload payload;
  payload.simulatorRuntimes = runtimeIPCList(*images);
  return SocketResponse::succeed(std::move(payload));
}

SocketResponse deleteSimulatorRuntime(std::string_view, const Request& request) {
  const auto identifier = textParameter(request, "identifier");
  // The missing case is tested first, so the dereference is valid. A malformed identifier gets the
  // same message as a missing one and never reaches the deletion.
  if (!identifier || !service::SimulatorRuntimeService::isRuntimeIdentifier(*identifier))
    return SocketResponse::fail("deleteSimulatorRuntime requires identifier");
  return SocketResponse::okOrError(
      service::HelperService::shared().simulatorRuntimes().deleteSimulatorRuntime(*identifier));
}

}  // namespace corvane::socket::rows
