/*
 * Sets up a scratch folder with its own signing key and drives the real helper program in it for
 * end-to-end tests. The constructor makes the folders, generates the team key, writes the signers
 * list and signs a client. start then launches a signed helper and blocks until its log shows that
 * it is up. send, ask and sendFile run client programs against its socket, while logged,
 * loggedLines and waitForLog read its stderr, so start comes before all of these. Set-up steps
 * that fail throw instead of returning a status.
 */
#include "support/HelperSandbox.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <type_traits>

#include "platform/codesign/Signer.h"
#include "platform/data/Sha256.h"
#include "platform/codesign/TrustedSigners.h"
#include "support/TestUser.h"

namespace corvane::testing {

namespace codesign = platform::codesign;
namespace fs = std::filesystem;

namespace {

// Turns a failed Result into an exception that carries the step and the error's message. The value
// is moved out, so move-only types work, and for Result<void> the return is compiled away.
template <class T>
T valueOrThrow(codesign::Result<T> result, const char* what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(result).value();
}

// Gives the whole line as the helper prints it, since the log checks compare complete lines:
// "socket", "info", "x" gives "com.halvorsent.CorvaneHelper[socket] info: x".
std::string logLine(const std::string& category, const std::string& level, const std::string& text) {
  return "com.halvorsent.CorvaneHelper[" + category + "] " + level + ": " + text;
}

}  // namespace

HelperSandbox::HelperSandbox() : HelperSandbox(Options{}) {}

namespace {

ScratchDir makeSandboxFolder(const std::string& parent) { return parent.empty() ? ScratchDir() : ScratchDir(parent); }

// One string for use inside a shell script; runClient builds the same options as an argument list.
// The closing "--" keeps setpriv from reading the program's arguments as its own.
std::string setprivPrefix(const TestUserIds& user) {
  return "/usr/bin/setpriv --reuid=" + std::to_string(user.uid) + " --regid=" + std::to_string(user.gid) +
         " --clear-groups --";
}

// /etc/passwd with the test user's home folder replaced.
std::string passwdWithHome(const std::string& user, const std::string& home) {
  std::ifstream in("/etc/passwd");
  std::string line, out;
  while (std::getline(in, line)) {
    // The colon is part of the match, so user "ann" does not pick up the entry of "anna".
    if (line.starts_with(user + ":")) {
      std::vector<std::string> fields;
      std::size_t at = 0;
      // Collects the text before each colon, keeping empty fields; the piece after the last colon
      // is added below. "ann:x:7:7::/home/ann:/bin/sh" gives seven fields, the fifth of them
      // empty.
      for (std::size_t colon; (colon = line.find(':', at)) != std::string::npos; at = colon + 1)
        fields.push_back(line.substr(at, colon - at));
      fields.push_back(line.substr(at));
      // An entry without exactly seven fields is copied unchanged. Index 5 is the home folder, so
      // the example above becomes "ann:x:7:7::<home>:/bin/sh".
      if (fields.size() == 7) {
        fields[5] = home;
        line.clear();
        for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? ":" : "") + fields[i];
      }
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace

// dir_ is initialised from options_, which works because the class declares options_ first;
// swapping the two members would read an option that does not exist yet.
HelperSandbox::HelperSandbox(Options options)
    : options_(std::move(options)), dir_(makeSandboxFolder(options_.parentFolder)) {
  fs::create_directories(home());
  fs::create_directories(dir_ / "bin");
  teamKey_ = std::make_unique<codesign::SigningKey>(
      valueOrThrow(codesign::SigningKey::generate(), "generating the team key"));

  std::vector<codesign::TrustedSigner> signers;
  // Without trustTeamKey the file is still written, with an empty list, and the programs are still
  // signed with the team key.
  if (options_.trustTeamKey) signers.push_back({options_.team, teamKey_->publicKey()});
  valueOrThrow(codesign::writeTrustedSigners(dir_ / "trusted-signers", signers), "trusted signers");
  ::chmod((dir_ / "trusted-signers").c_str(), 0644);

  client_ = signedCopy(CORVANE_CLIENT_BINARY, "client", kClientIdentifier, options_.team, *teamKey_);
}

// Members are destroyed in reverse order of declaration, so the helper process object goes before
// the scratch folder it runs in.
HelperSandbox::~HelperSandbox() = default;

std::string HelperSandbox::signedCopy(const std::string& source, const std::string& name,
                                      const std::string& identifier, const std::string& team,
                                      const codesign::SigningKey& key) const {
  const std::string target = dir_ / ("bin/" + name);
  // A second copy under the same name replaces the first, so tests that need both must choose
  // different names.
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  // Sets mode 0755 whatever the source had; the test user, who is not the owner at this point,
  // needs the read and execute bits for others.
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  valueOrThrow(codesign::signExecutable(target, key, {identifier, team, nlohmann::json::object()}),
               "signing a copy");
  return target;
}

std::string HelperSandbox::linkChannelPath() const {
  // The hashed text must equal, byte for byte, the CORVANE_GROUP_CONTAINER value from environment;
  // a trailing slash alone would give another name. Eight bytes make 16 hexadecimal digits.
  const std::string folder = container();
  platform::Sha256 hash;
  hash.update(folder.data(), folder.size());
  const auto digest = hash.finish();
  return runtimeDir() + "/corvanehelper/links-" + platform::lowercaseHex(digest.value().data(), 8);
}

std::vector<std::string> HelperSandbox::environment() const {
  std::vector<std::string> env = {
      "HOME=" + home(),
      "CORVANE_GROUP_CONTAINER=" + container(),
      "CORVANE_TRUSTED_SIGNERS=" + (dir_ / "trusted-signers"),
      "CORVANE_LOG_STDERR=1",
      "PATH=/usr/bin:/bin",
      // The helper is the tray application; here it runs without a display.
      "QT_QPA_PLATFORM=offscreen",
      "QT_QUICK_BACKEND=software",
  };
  if (options_.runtimeDir) env.push_back("XDG_RUNTIME_DIR=" + runtimeDir());
  env.insert(env.end(), extraEnvironment_.begin(), extraEnvironment_.end());
  if (options_.clientTimeoutSeconds > 0)
    env.push_back("CORVANE_CLIENT_TIMEOUT_SECONDS=" + std::to_string(options_.clientTimeoutSeconds));
  // Sanitizer settings are passed on from the test's own environment, and only those that are set
  // there.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

namespace {
// Start-up loads Qt; on a busy machine (sanitizers, parallel tests) that can
// take far longer than the helper needs anywhere else.
constexpr int kStartLimitMs = 60000;
// start waits for this exact text, so rewording the message in the helper makes every start time
// out and throw.
constexpr std::string_view kNoTrayLine =
    "No system tray is available; no status item could be shown. The helper keeps running.";
}  // namespace

std::optional<std::string> HelperSandbox::realHomeUnavailableReason() {
  if (::geteuid() != 0) return "binding a home folder needs root";
  if (::access("/usr/bin/unshare", X_OK) != 0) return "/usr/bin/unshare is missing";
  const passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') return "no user database home";
  // Being root is not enough, as a container may still forbid new mount namespaces, so one is
  // tried out with a command that does nothing.
  if (::system("/usr/bin/unshare --mount true >/dev/null 2>&1") != 0) return "no mount namespaces here";
  return std::nullopt;
}

std::optional<std::string> HelperSandbox::testUserUnavailableReason() {
  // The qualified name picks the free function; unqualified, this would call the member itself
  // without end.
  if (auto why = corvane::testing::testUserUnavailableReason()) return why;
  for (const char* tool : {"/usr/bin/unshare", "/usr/bin/setpriv"})
    if (::access(tool, X_OK) != 0) return std::string(tool) + " is missing";
  if (::system("/usr/bin/unshare --mount true >/dev/null 2>&1") != 0) return "no mount namespaces here";
  return std::nullopt;
}

ProgramResult HelperSandbox::runClient(const std::string& client, std::vector<std::string> args,
                                     const std::string& stdinPath) const {
  if (!options_.asTestUser) return runProgram(client, args, environment(), stdinPath);
  const auto user = testUserIds();
  if (!user) throw std::runtime_error("no test user");
  // No shell is involved, so quotes and spaces in a request reach the client untouched.
  std::vector<std::string> launcher{"--reuid=" + std::to_string(user->uid), "--regid=" + std::to_string(user->gid),
                                    "--clear-groups", "--", client};
  launcher.insert(launcher.end(), args.begin(), args.end());
  return runProgram("/usr/bin/setpriv", launcher, environment(), stdinPath);
}

// The first launch option that applies decides how the helper is started: asTestUser,
// openFileLimit, openFileSoftLimit, then homeIsRealHome. Only asTestUser also takes openFileLimit
// into account; other combinations use just the earlier one.
std::unique_ptr<BackgroundProcess> HelperSandbox::launchHelper() {
  // Signed once and reused, because a further launch may come while the first helper runs, and
  // Linux refuses to write to a program file that is being executed.
  if (signedHelper_.empty())
    signedHelper_ = signedCopy(CORVANE_HELPER_BINARY, "CorvaneHelper", kHelperIdentifier, options_.team, *teamKey_);
  if (options_.runtimeDir) {
    fs::create_directories(runtimeDir());
    ::chmod(runtimeDir().c_str(), 0700);
  }
  const std::string& helper = signedHelper_;
  if (options_.asTestUser) {
    if (auto why = testUserUnavailableReason()) throw std::runtime_error(*why);
    const auto user = testUserIds();
    const std::string passwd = dir_ / "passwd";
    const std::string overlay = dir_ / "etc-overlay";
    fs::create_directories(overlay);
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the shell copies it.
    std::ofstream(passwd) << passwdWithHome(std::string(kTestUserName), home());
    ::chmod(passwd.c_str(), 0644);
    giveToTestUser(root());
    // $0 is the helper, $1 the user database to see, $2 an empty folder.
    // The database lies over /etc as a whole (an overlay whose upper layer
    // lives in memory), not over the file: the kernel drops a mount on a
    // file the moment the host replaces that file by a rename, as useradd
    // and package installs do with /etc/passwd, and the helper would go on
    // with the host's entry, the fixture home no longer its home.
    std::string script =
        "/bin/mount -t tmpfs -o mode=0755 tmpfs \"$2\" && mkdir \"$2/upper\" \"$2/work\" && "
        "cp \"$1\" \"$2/upper/passwd\" && chmod 0644 \"$2/upper/passwd\" && "
        "/bin/mount -t overlay overlay -o \"lowerdir=/etc,upperdir=$2/upper,workdir=$2/work\" /etc && ";
    // Set while the shell is still root, before setpriv drops the rights; the limit is kept across
    // exec.
    if (options_.openFileLimit > 0) script += "ulimit -n " + std::to_string(options_.openFileLimit) + " && ";
    // exec replaces the shell, and setpriv then replaces itself too, so the process started here
    // ends up being the helper and no wrapper stays in between.
    script += "exec " + setprivPrefix(*user) + " \"$0\"";
    return std::make_unique<BackgroundProcess>(
        "/usr/bin/unshare",
        std::vector<std::string>{"--mount", "--propagation", "private", "--", "/bin/sh", "-c", script, helper, passwd,
                                 overlay},
        environment());
  }
  if (options_.openFileLimit > 0) {
    // ulimit -n without -S or -H lowers the soft and the hard limit together, unlike the soft-only
    // case below.
    return std::make_unique<BackgroundProcess>(
        "/bin/sh",
        std::vector<std::string>{"-c", "ulimit -n " + std::to_string(options_.openFileLimit) + " && exec \"$0\"",
                                 helper},
        environment());
  }
  if (options_.openFileSoftLimit > 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The current hard limit is passed back unchanged: a soft limit of 256 under a hard one of
    // 4096 gives "--nofile=256:4096", which leaves the helper room to raise its own.
    return std::make_unique<BackgroundProcess>(
        "/usr/bin/prlimit",
        std::vector<std::string>{"--nofile=" + std::to_string(options_.openFileSoftLimit) + ":" +
                                     std::to_string(limit.rlim_max),
                                 "--", helper},
        environment());
  }
  if (options_.homeIsRealHome) {
    if (auto why = realHomeUnavailableReason()) throw std::runtime_error(*why);
    // Needs no null check, as realHomeUnavailableReason has just made sure that the entry and its
    // folder exist.
    const std::string realHome = ::getpwuid(::getuid())->pw_dir;
    return std::make_unique<BackgroundProcess>(
        "/usr/bin/unshare",
        std::vector<std::string>{"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                 "/bin/mount --bind \"$0\" \"$1\" && exec \"$2\"", home(), realHome, helper},
        environment());
  }
  return std::make_unique<BackgroundProcess>(helper, std::vector<std::string>{}, environment());
}

void HelperSandbox::start() {
  helper_ = launchHelper();
  if (!helper_->waitForLine(logLine("socket", "info", "Socket server listening: " + socketPath()), kStartLimitMs))
    throw std::runtime_error("the helper did not start listening");
  // The tray comes up after the socket; tests that count log lines start
  // once it has said that it has no status item here.
  if (!helper_->waitForLine(logLine("service", "info", std::string(kNoTrayLine)), kStartLimitMs))
    throw std::runtime_error("the tray application did not start");
}

// Looks only at what has arrived so far; use waitForLog for a line that may still be on its way.
bool HelperSandbox::logged(const std::string& category, const std::string& level,
                           const std::string& text) const {
  const std::string wanted = logLine(category, level, text);
  for (const auto& line : helper_->stderrLines())
    if (line == wanted) return true;
  return false;
}

std::size_t HelperSandbox::loggedLines(const std::string& category) const {
  // The closing bracket keeps "socket" from also counting a longer category that starts the same
  // way. Lines of every level count.
  const std::string prefix = "com.halvorsent.CorvaneHelper[" + category + "] ";
  std::size_t count = 0;
  for (const auto& line : helper_->stderrLines())
    if (line.starts_with(prefix)) ++count;
  return count;
}

bool HelperSandbox::waitForLog(const std::string& category, const std::string& level,
                               const std::string& text, int timeoutMs) const {
  // After the wait, logged must still find the line in full, so the answer rests on an exact
  // match.
  return helper_->waitForLine(logLine(category, level, text), timeoutMs) && logged(category, level, text);
}

ProgramResult HelperSandbox::send(const std::string& request, const std::vector<std::string>& flags,
                                  const std::string& client) const {
  std::vector<std::string> args{"--socket", socketPath()};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back(request);
  auto result = runClient(client.empty() ? client_ : client, std::move(args), {});
  // Drops a single newline at the end, so tests can compare the reply directly; further ones stay.
  if (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  return result;
}

nlohmann::json HelperSandbox::ask(const nlohmann::json& request) const {
  const auto reply = send(request.dump());
  // A wrong exit code is recorded but does not stop the test; output that is not JSON then makes
  // parse throw.
  EXPECT_EQ(reply.exitCode, 0) << reply.err;
  return nlohmann::json::parse(reply.out);
}

ProgramResult HelperSandbox::sendFile(const std::string& requestPath, const std::vector<std::string>& flags) const {
  std::vector<std::string> args{"--socket", socketPath()};
  args.insert(args.end(), flags.begin(), flags.end());
  // No request argument is given here; the file becomes the client's standard input, and the
  // client is always the sandbox's own.
  auto result = runClient(client_, std::move(args), requestPath);
  if (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  return result;
}

}  // namespace corvane::testing
