// Earlier versions of documents that the system's version store keeps for
// two known applications: finding the documents, listing their versions and
// removing one version.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/fs/DocumentVersionStore.h"
#include "platform/process/Subprocess.h"
#include "records/DocumentVersionSnapshotIPC.h"

namespace corvane::service::DocumentVersionScanner {

// (application name, file extension searched for), in scan order.
struct DocumentApplication {
  const char* appName;
  const char* fileExtension;
};
inline constexpr DocumentApplication kDocumentApplications[] = {{"Sketch", "sketch"}, {"Numbers", "numbers"}};

// The absolute paths the search tool reports under the home folder for files
// with the extension, in its output order; empty on any failure.
std::vector<std::string> findFiles(const platform::ToolPaths& tools, const std::string& fileExtension,
                                   const std::string& home);

// Every stored version of every document found, application by application.
std::vector<records::DocumentVersionSnapshotIPC> scan(const platform::ToolPaths& tools,
                                                     const platform::DocumentVersionStore& store,
                                                     const std::string& home);

// Removes the version at versionPath when it is one of the document's stored
// versions; none means success (also when it is not one of them).
std::optional<std::string> deleteVersion(const platform::DocumentVersionStore& store,
                                         const std::string& documentPath, const std::string& versionPath);

}  // namespace corvane::service::DocumentVersionScanner
