// Rows of the leftover commands.
#include <cmath>

#include "safety/TemporaryFiles.h"
#include "service/HelperService.h"
#include "service/LeftoverScan.h"
#include "socket/CommandRows.h"

namespace corvane::socket::rows {

namespace {

namespace Rules = safety::UninstallLeftoverRules;

// Serves temporary leftovers of one application a page at a time. The request names the
// application and may carry a cursor, which is checked here and passed to the leftover scan to
// continue from.
constexpr std::size_t kMaxCursorNameBytes = 64;

// Keeps "no cursor" apart from "bad cursor": both leave the cursor empty, and only valid tells
// them apart. Without it a malformed cursor would silently restart at the first page.
struct CursorParameter {
  std::optional<Rules::TemporaryFileCursor> cursor;
  bool valid = true;
};

// "after": absent means the first page; anything present must be an object
// with a "name" string of at most 64 UTF-8 bytes and a finite "modifiedAt".
CursorParameter cursorParameter(const Request& request) {
  const nlohmann::json* after = requestValue("after", request);
  if (after == nullptr) return {};
  if (!after->is_object()) return {std::nullopt, false};
  const auto name = after->find("name");
  if (name == after->end() || !name->is_string()) return {std::nullopt, false};
  const auto& text = name->get_ref<const std::string&>();
  // size() counts bytes, not characters: 32 two-byte characters make 64 and pass, 33 make 66 and
  // are refused.
  if (text.size() > kMaxCursorNameBytes) return {std::nullopt, false};
  const auto modifiedAt = after->find("modifiedAt");
  // The type is tested first because get<double> throws on a non-number. Integers pass too and are
  // converted.
  if (modifiedAt == after->end() || !modifiedAt->is_number()) return {std::nullopt, false};
  const double seconds = modifiedAt->get<double>();
  if (!std::isfinite(seconds)) return {std::nullopt, false};
  return {Rules::TemporaryFileCursor{text, seconds}, true};
}

}  // namespace

SocketResponse temporaryLeftoverPage(std::string_view, const Request& request) {
  const auto bundleId = textParameter(request, "bundleId");
  // Only absence is refused here; an empty string goes on to the scan.
  if (!bundleId) return SocketResponse::fail("temporaryLeftoverPage requires an application");
  const auto appPath = textParameter(request, "appPath");
  if (!appPath) return SocketResponse::fail("temporaryLeftoverPage requires an application");
  const auto after = cursorParameter(request);
  if (!after.valid) return SocketResponse::fail("Invalid temporary file cursor");

  auto page = service::HelperService::shared().leftoverScan().temporaryLeftoverPage(*bundleId, *appPath, after.cursor);
  if (!page) return SocketResponse::fail("Temporary file list unavailable");
  SocketResponse::SuccessPayload payload;
  payload.temporaryLeftoverPage = std::move(*page);
  return SocketResponse::succeed(std::move(payload));
}

}  // namespace corvane::socket::rows
