// Finding and reading signature records next to executables and in bundles.
#include "platform/codesign/SignedFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/formats/PropertyList.h"
#include "platform/codesign/Files.h"
#include "platform/fs/SystemPath.h"
#include "platform/codesign/SignatureRecord.h"

namespace corvane::platform::codesign {
namespace {

// Maps a program path to the place of its signature record and loads both. A directory is treated
// as a bundle, whose Info.plist names the executable; another path is opened as an executable,
// with its sidecar tried first and the enclosing bundle second. Failing to open the program is an
// error of the call, while a missing or unreadable record travels inside the returned SignedFile.
constexpr std::size_t kMaxInfoPlistSize = 1 << 20;

std::string_view lastComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A path without a slash has an empty parent, so repeated calls on a short path end in empty
// names, which enclosingBundle refuses.
std::string_view parentOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// Setting bit 0x20 folds ASCII case, so "X.APP" passes like "X.app". A bare ".app" has no name
// before the extension and fails.
bool hasAppExtension(std::string_view name) {
  if (name.size() <= 4) return false;
  const auto ext = name.substr(name.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'a' && (ext[2] | 0x20) == 'p' && (ext[3] | 0x20) == 'p';
}

Result<std::string> readRecord(const std::string& recordPath) {
  return readFileCapped(recordPath, kMaxRecordSize);
}

}  // namespace

std::string sidecarPath(std::string_view executablePath) { return std::string(executablePath) + ".codesig"; }

std::string bundleRecordPath(std::string_view bundlePath) {
  return std::string(bundlePath) + "/Contents/_CodeSignature/CodeSignature.json";
}

Result<std::string> bundleExecutablePath(const std::string& bundlePath) {
  const std::string infoPath = bundlePath + "/Contents/Info.plist";
  auto data = readFileCapped(infoPath, kMaxInfoPlistSize);
  if (!data) return data.error();

  const auto info = PropertyList::parse(*data);
  if (!info || !info->isDictionary()) return Failure{infoPath + ": not a property list dictionary"};
  const auto name = info->string("CFBundleExecutable");
  if (!name) return Failure{infoPath + ": no CFBundleExecutable"};
  // The name must stay inside Contents/MacOS.
  if (name->empty() || *name == "." || *name == ".." ||
      name->find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    return Failure{infoPath + ": CFBundleExecutable is not a file name"};
  return bundlePath + "/Contents/MacOS/" + *name;
}

// For "/a/X.app/Contents/MacOS/x" the three steps up give "/a/X.app/Contents/MacOS",
// "/a/X.app/Contents" and "/a/X.app". An executable one folder deeper does not match.
std::optional<std::string> enclosingBundle(std::string_view executablePath) {
  const auto macos = parentOf(executablePath);
  const auto contents = parentOf(macos);
  const auto bundle = parentOf(contents);
  if (lastComponent(macos) != "MacOS" || lastComponent(contents) != "Contents" ||
      !hasAppExtension(lastComponent(bundle)))
    return std::nullopt;
  return std::string(bundle);
}

Result<SignedFile> openSignedFile(const std::string& path) {
  struct stat st {};
  if (const int error = statPath(path, st, FollowLinks::yes)) return Failure{errnoMessage(path, error)};
  if (!S_ISDIR(st.st_mode)) {
    auto fd = openRegularFile(path);
    if (!fd) return fd.error();
    return signedFileForExecutable(std::move(fd).value(), path);
  }

  auto executablePath = bundleExecutablePath(path);
  if (!executablePath) return executablePath.error();
  auto fd = openRegularFile(*executablePath);
  if (!fd) return fd.error();
  SignedFile file{std::move(fd).value(), std::move(executablePath).value(), bundleRecordPath(path)};
  file.record = readRecord(file.recordPath);
  return file;
}

SignedFile signedFileForExecutable(UniqueFd executable, std::string executablePath) {
  // Built before executablePath is moved into the file below.
  std::string sidecar = sidecarPath(executablePath);
  SignedFile file{std::move(executable), std::move(executablePath), std::move(sidecar)};
  struct stat st {};
  // Only ENOENT opens the way to the bundle. A sidecar that is there but cannot be read still
  // decides, and its read error becomes the record.
  if (statPath(file.recordPath, st, FollowLinks::yes) != ENOENT) {
    file.record = readRecord(file.recordPath);
    return file;
  }

  // No sidecar: the main executable of a bundle is signed by the bundle.
  const auto bundle = enclosingBundle(file.executablePath);
  if (!bundle) return file;
  const auto bundleExecutable = bundleExecutablePath(*bundle);
  // Another program in Contents/MacOS is not covered by the bundle's record. It keeps its sidecar
  // path and the default "no signature record".
  if (!bundleExecutable || *bundleExecutable != file.executablePath) return file;
  file.recordPath = bundleRecordPath(*bundle);
  file.record = readRecord(file.recordPath);
  return file;
}

}  // namespace corvane::platform::codesign
