// corvane-sign: makes Ed25519 signing keys, signs executables and application
// bundles with an identifier, a team and entitlements, and verifies them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/fs/UniqueFd.h"
#include "platform/codesign/Files.h"
#include "platform/codesign/Signer.h"
#include "platform/codesign/UntrustedJson.h"

namespace {

using namespace corvane::platform::codesign;
using corvane::platform::UniqueFd;

constexpr const char* kUsage =
    "usage:\n"
    "  corvane-sign keygen --private FILE --public FILE\n"
    "      Makes an Ed25519 key pair: the private key as PEM (mode 0600, never\n"
    "      overwritten), the public key as one Base64 line for a trusted-signers file.\n"
    "  corvane-sign sign --key FILE --identifier ID --team TEAM [--entitlements JSONFILE] PATH\n"
    "      Signs an executable (writes PATH.codesig) or an application bundle\n"
    "      (writes PATH/Contents/_CodeSignature/CodeSignature.json).\n"
    "  corvane-sign verify [--trusted FILE] PATH\n"
    "      Verifies PATH under a trusted-signers file ($CORVANE_TRUSTED_SIGNERS,\n"
    "      else /etc/corvane/trusted-signers) and prints its identifier and team.\n";

// Limits in bytes handed to readFileCapped: 65536 for the key file, 1048576 for the entitlements.
constexpr std::size_t kMaxKeyFileSize = 64 * 1024;
constexpr std::size_t kMaxEntitlementsSize = 1 << 20;

// Exit status 1 means a well-formed command could not be carried out; usageError gives 2 for a
// command line that is wrong in itself.
int fail(const std::string& message) {
  std::cerr << "corvane-sign: " << message << "\n";
  return 1;
}

int usageError(const std::string& message) {
  std::cerr << "corvane-sign: " << message << "\n" << kUsage;
  return 2;
}

// "--name value" options and at most one plain argument.
struct Arguments {
  // Keys keep their leading dashes, so lookups use "--key", not "key".
  std::map<std::string, std::string> options;
  std::vector<std::string> plain;
  // Empty when parsing succeeded; main checks it before it calls a handler.
  std::string error;
};

// Starts at index 2 because argv[1] is the command. The argument after a known option is taken as
// its value whatever it looks like: "--key --team" stores "--team" as the key file. A word with a
// single dash counts as plain. The number of plain arguments is left to the handlers, and parsing
// stops at the first error.
Arguments parseArguments(int argc, char** argv, const std::vector<std::string>& known) {
  Arguments args;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      args.plain.push_back(arg);
      continue;
    }
    if (std::find(known.begin(), known.end(), arg) == known.end()) {
      args.error = "unknown option " + arg;
    } else if (i + 1 >= argc) {
      // The value is consumed by the ++i in this condition, so the bounds check has to come before
      // it. emplace does not replace an existing entry, and its false result is what reveals a
      // repeated option.
      args.error = arg + " needs a value";
    } else if (!args.options.emplace(arg, argv[++i]).second) {
      args.error = arg + " given twice";
    }
    if (!args.error.empty()) break;
  }
  return args;
}

int keygen(const Arguments& args) {
  if (!args.plain.empty()) return usageError("keygen takes no plain arguments");
  // Both must be present before the at() calls below, which throw on a missing key.
  if (!args.options.count("--private") || !args.options.count("--public"))
    return usageError("keygen needs --private FILE and --public FILE");
  const std::string& privatePath = args.options.at("--private");
  const std::string& publicPath = args.options.at("--public");

  // The pair is made before any file is opened, so a failure here leaves nothing on disk.
  auto pair = generateKeyPair();
  if (!pair) return fail(pair.error().message);
  // Never replaces a key: a lost private key cannot be recovered.
  UniqueFd fd(::open(privatePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // O_EXCL with O_CREAT also gives EEXIST when the path is a symbolic link, even a dangling one.
  if (!fd && errno == EEXIST) return fail(privatePath + ": already exists; a private key is never overwritten");
  if (!fd) return fail(errnoMessage(privatePath, errno));
  const std::string& pem = pair->privateKeyPem;
  // The umask can take bits away from the mode given to open, so fchmod sets 0600 exactly. A short
  // write counts as a failure too, since part of a PEM is no usable key.
  if (::fchmod(fd.get(), 0600) != 0 ||
      ::write(fd.get(), pem.data(), pem.size()) != static_cast<ssize_t>(pem.size()) || ::fsync(fd.get()) != 0) {
    // Saved first because unlink may change errno. Removing the partial file also lets a second
    // run with the same path get past O_EXCL.
    const int err = errno;
    ::unlink(privatePath.c_str());
    return fail(errnoMessage(privatePath, err));
  }
  // Comes after the fsync of the private key, so a failed private write leaves the public file
  // untouched.
  if (auto written = writeFileAtomically(publicPath, pair->publicKeyBase64 + "\n", 0644); !written)
    return fail(written.error().message);
  std::cout << "private key: " << privatePath << "\npublic key:  " << pair->publicKeyBase64 << "\n";
  return 0;
}

int sign(const Arguments& args) {
  if (args.plain.size() != 1) return usageError("sign needs exactly one PATH");
  // Reports the first missing option in this order; --entitlements is optional and is looked up
  // separately below.
  for (const char* required : {"--key", "--identifier", "--team"}) {
    if (!args.options.count(required)) return usageError(std::string("sign needs ") + required);
  }
  auto pem = readFileCapped(args.options.at("--key"), kMaxKeyFileSize);
  if (!pem) return fail(pem.error().message);
  auto key = SigningKey::fromPem(*pem);
  // The key is parsed from text alone, so the file name is added to the message here.
  if (!key) return fail(args.options.at("--key") + ": " + key.error().message);

  // Filled by position, identifier first and team second; both are strings, so swapping them would
  // still compile.
  SigningRequest request{args.options.at("--identifier"), args.options.at("--team")};
  if (auto it = args.options.find("--entitlements"); it != args.options.end()) {
    auto text = readFileCapped(it->second, kMaxEntitlementsSize);
    if (!text) return fail(text.error().message);
    auto entitlements = parseUntrustedJson(*text);
    // Valid JSON of another kind, such as an array or a number, is refused as well.
    if (!entitlements || !entitlements->is_object()) return fail(it->second + ": not a JSON object");
    request.entitlements = std::move(*entitlements);
  }

  const std::string& path = args.plain.front();
  auto record = signPath(path, *key, request);
  if (!record) return fail(record.error().message);
  std::cout << "signed " << path << " as " << request.identifier << " (team " << request.teamIdentifier
            << "): " << *record << "\n";
  return 0;
}

// Prints the identifier and team on stdout only after verifyPath succeeded; a refusal goes to
// stderr with status 1, so a script can rely on the exit status.
int verify(const Arguments& args) {
  if (args.plain.size() != 1) return usageError("verify needs exactly one PATH");
  const auto it = args.options.find("--trusted");
  const std::string trusted = it != args.options.end() ? it->second : trustedSignersPath();
  const std::string& path = args.plain.front();
  auto signature = verifyPath(path, trusted);
  if (!signature) return fail(path + ": not valid: " + signature.error().message);
  std::cout << "identifier: " << signature->identifier << "\nteam: " << signature->teamIdentifier << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usageError("no command given");
  const std::string command = argv[1];
  // Help that was asked for goes to stdout with status 0, unlike the same text from usageError,
  // which goes to stderr with 2.
  if (command == "-h" || command == "--help" || command == "help") {
    std::cout << kUsage;
    return 0;
  }

  using Handler = int (*)(const Arguments&);
  // Each command is paired with the options it accepts and its handler. A new option must be
  // listed here or parseArguments rejects it: "verify --key k" ends in "unknown option --key".
  // Which options are required is decided in the handler.
  const std::map<std::string, std::pair<std::vector<std::string>, Handler>> commands = {
      {"keygen", {{"--private", "--public"}, keygen}},
      {"sign", {{"--key", "--identifier", "--team", "--entitlements"}, sign}},
      {"verify", {{"--trusted"}, verify}},
  };
  const auto found = commands.find(command);
  if (found == commands.end()) return usageError("unknown command " + command);
  const Arguments args = parseArguments(argc, argv, found->second.first);
  if (!args.error.empty()) return usageError(args.error);
  // The handler's result becomes the exit status: 0 for success, 1 from fail, 2 from usageError.
  return found->second.second(args);
}
