/*
 * Lists the stored versions of documents below a home folder and removes a single one on request.
 * scan runs one file search per entry of kDocumentApplications, asks the store for the versions of
 * each file found, and returns one snapshot per version. Its failures only shorten the list,
 * whereas deleteVersion reports them as text.
 */
#include "service/DocumentVersionScanner.h"

#include <algorithm>

#include "platform/data/DateText.h"
#include "platform/data/PathText.h"
#include "platform/fs/SystemPath.h"
#include "platform/data/Unicode.h"
#include "common/HelperLog.h"

namespace corvane::service::DocumentVersionScanner {

std::vector<std::string> findFiles(const platform::ToolPaths& tools, const std::string& fileExtension,
                                   const std::string& home) {
  platform::SubprocessRequest request;
  request.executable = tools.mdfind;
  // For the extension "pages" the query reads kMDItemFSName == '*.pages'. The extension goes in
  // unescaped, so it must not contain a single quote.
  request.arguments = {"-onlyin", home, "kMDItemFSName == '*." + fileExtension + "'"};
  request.captureStandardOutput = true;  // the error output is not used: the null device

  const auto outcome = platform::runSubprocess(request);
  if (!outcome) {
    common::HelperLog::logError("DocumentVersionScanner: mdfind launch failed for ." + fileExtension + " — " +
                                outcome.error().description);
    return {};
  }
  const std::string& output = outcome->standardOutput;
  // One badly encoded path drops the whole output, not just its own line.
  if (!platform::isValidUtf8(output)) return {};

  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start <= output.size()) {
    // std::min turns "no newline found" into the end of the text, so a last line without a newline
    // is kept. For "a\nb\n" the starts are 0, 2 and 4; the last gives an empty piece, which is
    // skipped, and start 5 ends the loop.
    const auto end = std::min(output.find('\n', start), output.size());
    if (end > start) paths.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

std::vector<records::DocumentVersionSnapshotIPC> scan(const platform::ToolPaths& tools,
                                                     const platform::DocumentVersionStore& store,
                                                     const std::string& home) {
  std::vector<records::DocumentVersionSnapshotIPC> snapshots;
  for (const auto& application : kDocumentApplications) {
    for (const auto& documentPath : findFiles(tools, application.fileExtension, home)) {
      const auto versions = store.otherVersions(documentPath);
      if (!versions || versions->empty()) continue;
      const std::string documentName = platform::lastPathComponent(documentPath);
      for (const auto& version : *versions) {
        const auto attributes = platform::statEntry(version.path, platform::FollowLinks::no);
        // A version whose file cannot be read is left out; one without a date is still listed,
        // with no date string.
        if (!attributes) continue;
        std::optional<std::string> dateString;
        if (version.modifiedAt) dateString = platform::internetDateTime(*version.modifiedAt);
        snapshots.push_back({application.appName, documentPath, documentName, version.path,
                             static_cast<std::int64_t>(attributes->size), std::move(dateString)});
      }
    }
  }
  return snapshots;
}

// The versions are listed anew and the given path only selects among them, so a path outside the
// list removes nothing. No text means success.
std::optional<std::string> deleteVersion(const platform::DocumentVersionStore& store,
                                         const std::string& documentPath, const std::string& versionPath) {
  const auto versions = store.otherVersions(documentPath);
  if (!versions) return "NSFileVersion.otherVersionsOfItem returned nil";
  for (const auto& version : *versions) {
    if (version.path != versionPath) continue;
    if (auto removed = store.remove(documentPath, version); !removed) return removed.error().description;
    return std::nullopt;
  }
  // Not one of the document's versions: nothing to remove.
  return std::nullopt;
}

}  // namespace corvane::service::DocumentVersionScanner
