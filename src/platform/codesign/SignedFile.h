// Where a program's signature lives. An executable carries a sidecar record
// "<executable>.codesig"; an application bundle "X.app" carries one record,
// "Contents/_CodeSignature/CodeSignature.json", that covers
// "Contents/MacOS/<CFBundleExecutable>" (resources are not covered).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/UniqueFd.h"
#include "platform/codesign/Result.h"

namespace corvane::platform::codesign {

// An opened program file and the record that claims to sign it.
struct SignedFile {
  UniqueFd executable;
  std::string executablePath;
  std::string recordPath;
  Result<std::string> record = Failure{"no signature record"};
};

std::string sidecarPath(std::string_view executablePath);
std::string bundleRecordPath(std::string_view bundlePath);
// "<bundle>/Contents/MacOS/<CFBundleExecutable>", the name read from
// Contents/Info.plist (XML or binary).
Result<std::string> bundleExecutablePath(const std::string& bundlePath);
// "<X>.app" when the executable lies in "<X>.app/Contents/MacOS/".
std::optional<std::string> enclosingBundle(std::string_view executablePath);

// Opens an executable or an application bundle and reads its record.
Result<SignedFile> openSignedFile(const std::string& path);

// For a program already opened (a running process, whose executable path
// comes from the kernel): its sidecar record, else the record of the bundle
// whose main executable it is.
SignedFile signedFileForExecutable(UniqueFd executable, std::string executablePath);

}  // namespace corvane::platform::codesign
