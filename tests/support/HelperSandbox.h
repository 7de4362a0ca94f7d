// End-to-end set-up: the real helper binary, signed with a key generated for
// the test, running with a temporary home folder and group container, and
// signed copies of the test client to talk to it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/codesign/Ed25519.h"
#include "support/ChildProcess.h"
#include "support/TestFiles.h"

namespace corvane::testing {

inline constexpr const char* kHelperIdentifier = "com.halvorsent.CorvaneHelper";
inline constexpr const char* kClientIdentifier = "com.corvane.zav";

class HelperSandbox {
 public:
  struct Options {
    std::string team = "TEAMTEST01";
    bool trustTeamKey = true;       // list the team key in the trusted-signers file
    int clientTimeoutSeconds = 0;   // 0: the helper's default
    // The helper sees home() as the user database's home folder: it runs in
    // a private mount namespace with home() bound over that folder.
    bool homeIsRealHome = false;
    // The group container, relative to root().
    std::string containerName = "container";
    // XDG_RUNTIME_DIR for the helper (root()/runtime, mode 0700), so that it
    // listens for links; without it there is no link channel.
    bool runtimeDir = false;
    // The helper starts with this soft open-file limit (0: inherited).
    unsigned openFileSoftLimit = 0;
    // The helper and its clients run as the unprivileged test user; the
    // helper runs in a private mount namespace whose user database gives
    // that user home() as its home folder, so the deletion rules protect
    // the sandbox's home. The sandbox folder is the test user's.
    bool asTestUser = false;
    // The helper's limit of open files; 0 keeps the inherited one.
    int openFileLimit = 0;
    // Where the sandbox folder is made; empty: the default place.
    std::string parentFolder = {};
  };
  HelperSandbox();
  explicit HelperSandbox(Options options);
  ~HelperSandbox();

  const std::string& root() const { return dir_.path(); }
  std::string home() const { return dir_ / "home"; }
  std::string container() const { return dir_ / options_.containerName; }
  std::string runtimeDir() const { return dir_ / "runtime"; }
  // The link channel of this sandbox's container in its runtime folder:
  // "corvanehelper/links-" and the first 8 bytes of the SHA-256 of the
  // container's path, in hexadecimal.
  std::string linkChannelPath() const;
  std::string socketPath() const { return container() + "/socket"; }
  const std::string& team() const { return options_.team; }
  std::string trustedSignersPath() const { return dir_ / "trusted-signers"; }
  const platform::codesign::SigningKey& teamKey() const { return *teamKey_; }

  // Copies a program into the sandbox under the name and signs the copy.
  std::string signedCopy(const std::string& source, const std::string& name, const std::string& identifier,
                         const std::string& team, const platform::codesign::SigningKey& key) const;
  // The test client signed as the main application of the helper's team.
  const std::string& client() const { return client_; }

  // Adds a "NAME=value" entry to the environment of the helper and clients;
  // call before start.
  void addEnvironment(std::string entry) { extraEnvironment_.push_back(std::move(entry)); }
  // Why homeIsRealHome cannot work here; none when it can.
  static std::optional<std::string> realHomeUnavailableReason();
  // Why asTestUser cannot work here; none when it can.
  static std::optional<std::string> testUserUnavailableReason();

  // Starts the helper and waits until it listens.
  void start();
  // Starts another helper process in this sandbox and does not wait for it.
  std::unique_ptr<BackgroundProcess> launchHelper();
  BackgroundProcess& helper() { return *helper_; }
  // "<category> <level>: <text>" lines the helper has logged.
  bool logged(const std::string& category, const std::string& level, const std::string& text) const;
  // The lines logged so far in one category ("socket", "service").
  std::size_t loggedLines(const std::string& category) const;
  bool waitForLog(const std::string& category, const std::string& level, const std::string& text,
                  int timeoutMs = 10000) const;

  // Sends one request through a client (the signed one by default).
  ProgramResult send(const std::string& request, const std::vector<std::string>& flags = {},
                     const std::string& client = {}) const;
  // Sends a request that must get a reply, and parses the reply.
  nlohmann::json ask(const nlohmann::json& request) const;
  // Sends the contents of a file as the request.
  ProgramResult sendFile(const std::string& requestPath, const std::vector<std::string>& flags = {}) const;

  std::vector<std::string> environment() const;

 private:
  Options options_;
  std::vector<std::string> extraEnvironment_;
  // Runs a client program, as the test user when the helper runs as one.
  ProgramResult runClient(const std::string& client, std::vector<std::string> args,
                          const std::string& stdinPath) const;

  ScratchDir dir_;
  std::unique_ptr<platform::codesign::SigningKey> teamKey_;
  std::string client_;
  std::string signedHelper_;
  std::unique_ptr<BackgroundProcess> helper_;
};

}  // namespace corvane::testing
