/*
 * Checks code signing from the socket to the verdict: a connection gives a peer token, the token a
 * code object, and that object a validity and the signed information. ConnectedChild supplies real
 * peers, and identify() takes the steps in the order of a peer check. A second fixture replaces
 * /proc with a folder of its own, so that doubts about a process can be staged one at a time. The
 * remaining tests cover lookups by path, use from several threads, remembered verdicts and the
 * reasons given for a failure. Throughout, a doubtful process gives no code object, while a bad
 * signature gives one that is invalid and names nothing.
 */
#include "platform/codesign/SignedManifestCodeSigning.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/fs/UniqueFd.h"
#include "platform/codesign/SignedFile.h"
#include "support/SigningFixture.h"

namespace corvane::platform {
namespace {

using testing::SigningFixture;

constexpr const char* kSleep = "/usr/bin/sleep";
const nlohmann::json kEntitlements = {{"com.apple.security.application-groups", {"group.com.corvane.zav"}}};

// A child that connects to a fresh listener and then runs `program` with the
// connection still open, so the peer of the accepted socket is that program.
class ConnectedChild {
 public:
  struct RunAs {
    uid_t uid;
    gid_t gid;
  };

  // Returns once the child is running `program` and its connection has been accepted, and throws
  // otherwise. The listener is bound before the fork, so the child always has something to connect
  // to; the connection waits in the queue until the parent accepts it.
  explicit ConnectedChild(const std::string& program, std::optional<RunAs> runAs = std::nullopt) {
    // The process id separates test runs going on at the same time, and the counter separates
    // children within one run.
    static std::atomic<int> counter{0};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name: no file, and no folder permissions in the way of a test user.
    const std::string name = "corvane-codesign-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    // An abstract name starts with a zero byte and has no terminator, so the length decides where
    // it ends. For "corvane-codesign-123-0", 22 characters, it is 2 for the family, 1 for the zero
    // byte and 22, together 25. Counting the whole array would add zero bytes to the name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener.get(), 1) != 0)
      throw std::runtime_error("cannot listen");

    // Reports how the start went. A successful exec closes the child's end because of O_CLOEXEC,
    // so the parent reads end of file; a failure sends the errno instead.
    int notice[2];
    if (::pipe2(notice, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(notice[0]);
      int err = 0;
      // The user id goes last, since a process that has given up root may no longer change its
      // groups. All of it comes before the connect, because the kernel records the peer's ids at
      // that moment.
      if (runAs && (::setgroups(0, nullptr) != 0 || ::setresgid(runAs->gid, runAs->gid, runAs->gid) != 0 ||
                    ::setresuid(runAs->uid, runAs->uid, runAs->uid) != 0)) {
        err = errno;
      } else {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);  // inherited by the program
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), length) != 0) {
          err = errno;
        } else {
          // The argument makes sleep stay for 30 seconds, so the peer is alive while a test looks
          // at it. stop() normally ends it much sooner.
          char arg0[] = "peer", arg1[] = "30";
          char* argv[] = {arg0, arg1, nullptr};
          ::execv(program.c_str(), argv);
          // execv returns only when it has failed.
          err = errno;
        }
      }
      [[maybe_unused]] auto ignored = ::write(notice[1], &err, sizeof err);
      ::_exit(127);
    }
    ::close(notice[1]);
    // The parent has closed its own writing end just before. Had it stayed open, the read below
    // would never see the end of file.
    int err = 0;
    const auto got = ::read(notice[0], &err, sizeof err);  // nothing: the program is running
    ::close(notice[0]);
    if (pid_ < 0 || got != 0) {
      // The destructor does not run for an object whose constructor throws, so the child has to be
      // ended here.
      stop();
      throw std::runtime_error("the child did not start: " + std::to_string(err));
    }
    connection_ = UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection_) throw std::runtime_error("accept");
  }
  ~ConnectedChild() { stop(); }

  pid_t pid() const { return pid_; }
  int connection() const { return connection_.get(); }
  PeerToken token() const {
    // Reads the token from the socket again on every call. A test that needs one from before the
    // child's end must take it before stop().
    auto token = readPeerToken(connection_.get());
    if (!token) throw std::runtime_error("no peer token");
    return *token;
  }
  void stop() {
    // Makes a second call harmless, the destructor's included. It also keeps -1 away from kill,
    // which would take it as every process it may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // The child has been waited for by now, so it is gone when stop() returns and not left as a
    // zombie. The tests on exited peers depend on this.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd connection_;
};

// What the peer check does with a connection, step by step.
struct PeerIdentity {
  bool found = false;
  bool valid = false;
  // Null when there was no code or no static code, and an empty object when the signature names
  // nothing.
  nlohmann::json information;
};

PeerIdentity identify(CodeSigning& signing, const PeerToken& token) {
  PeerIdentity identity;
  const auto code = signing.guestCode(token);
  if (!code) return identity;
  identity.found = true;
  identity.valid = signing.checkValidity(*code, kAnchorRequirement);
  const auto staticCode = signing.staticCode(*code);
  // Collected even when the check failed, so that tests can see what an invalid peer is able to
  // claim.
  identity.information = staticCode ? signing.signingInformation(*staticCode) : nlohmann::json();
  return identity;
}

TEST(PeerToken, NamesTheProcessThatConnected) {
  SigningFixture fixture;
  ConnectedChild child(fixture.copyProgram(kSleep, "peer"));
  const PeerToken token = child.token();
  EXPECT_EQ(token.pid, child.pid());
  EXPECT_EQ(token.uid, ::getuid());
  EXPECT_EQ(token.gid, ::getgid());
  EXPECT_FALSE(token.peerGone);
  EXPECT_GT(token.readAtBoottimeNs, 0u);
  ASSERT_TRUE(token.pidfd);
  // A pidfd becomes readable when its process ends. With a timeout of 0, poll reports the present
  // state: 0 for alive and 1 for ended.
  pollfd entry{*token.pidfd, POLLIN, 0};
  EXPECT_EQ(::poll(&entry, 1, 0), 0);  // alive

  child.stop();
  EXPECT_EQ(::poll(&entry, 1, 0), 1);  // the pidfd followed that very process
}

TEST(PeerToken, FailureGivesTheErrno) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A pipe is a valid descriptor but not a socket, which is why exactly this errno is expected.
  const auto token = readPeerToken(fds[0]);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error(), ENOTSOCK);
}

TEST(GuestCode, SignedPeerIsValidAndNamesItsIdentifierTeamAndEntitlements) {
  SigningFixture fixture;
  const std::string program = fixture.copyProgram(kSleep, "client");
  fixture.sign(program, "com.corvane.zav", kEntitlements);
  ConnectedChild child(program);
  SignedManifestCodeSigning signing(fixture.trustedSignersPath());

  const auto identity = identify(signing, child.token());
  EXPECT_TRUE(identity.found);
  EXPECT_TRUE(identity.valid);
  // The whole object is compared, so an additional member would fail the test as well.
  EXPECT_EQ(identity.information, (nlohmann::json{{"identifier", "com.corvane.zav"},
                                                  {"teamid", fixture.team()},
                                                  {"entitlements-dict", kEntitlements}}));
}

TEST(GuestCode, OnlyTheAnchorRequirementTextIsUnderstood) {
  SigningFixture fixture;
  ConnectedChild child(fixture.signedCopy(kSleep, "client", "com.corvane.zav"));
  SignedManifestCodeSigning signing(fixture.trustedSignersPath());
  const auto code = signing.guestCode(child.token());
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(signing.checkValidity(*code, "anchor apple generic"));
  // The guest itself is valid, as the line above shows, so the text alone causes these refusals. A
  // trailing space, a line break or capitals are enough: the requirement is not parsed or trimmed.
  for (const char* other : {"", "anchor apple", "anchor apple generic ", "ANCHOR APPLE GENERIC", "anchor apple generic\n",
                            "identifier \"com.corvane.zav\"", "anchor apple generic and identifier com.corvane.zav"})
    EXPECT_FALSE(signing.checkValidity(*code, other)) << other;
}

TEST(GuestCode, UnsignedOrForgedPeersAreFoundButNameNoTeam) {
  struct Row {
    const char* name;
    // Runs before the program is started, so the peer is in the prepared state from its first
    // moment.
    std::function<void(SigningFixture&, const std::string& program)> prepare;
  };
  const Row rows[] = {
      {"unsigned", [](SigningFixture&, const std::string&) {}},
      {"signed by an untrusted key claiming the trusted team",
       [](SigningFixture& f, const std::string& p) { f.sign(p, "com.corvane.zav", SigningFixture::newKey(), f.team()); }},
      {"signed by a trusted key bound to another team",
       [](SigningFixture& f, const std::string& p) {
         // The new list replaces the old one, leaving the key good for OTHERTEAM alone. The record
         // made next claims the fixture's own team, so key and team do not fit together.
         f.trust({{"OTHERTEAM", f.key()}});
         f.sign(p, "com.corvane.zav");
       }},
      {"signed, then one byte changed before it started",
       [](SigningFixture& f, const std::string& p) {
         f.sign(p, "com.corvane.zav");
         SigningFixture::flipByte(p, 1000);
       }},
      {"record of another program",
       [](SigningFixture& f, const std::string& p) {
         // The copied record is genuine and signed by a trusted key, but its digest belongs to the
         // other program.
         const std::string other = f.signedCopy("/usr/bin/true", "other", "com.corvane.zav");
         std::filesystem::copy_file(other + ".codesig", p + ".codesig");
       }},
  };
  for (const auto& row : rows) {
    SigningFixture fixture;
    const std::string program = fixture.copyProgram(kSleep, "client");
    row.prepare(fixture, program);
    ConnectedChild child(program);
    SignedManifestCodeSigning signing(fixture.trustedSignersPath());
    const auto identity = identify(signing, child.token());
    EXPECT_TRUE(identity.found) << row.name;
    EXPECT_FALSE(identity.valid) << row.name;
    // An empty object, not null: the code was found, but nothing from its record is passed on,
    // neither the identifier nor the team.
    EXPECT_EQ(identity.information, nlohmann::json::object()) << row.name;
  }
}

TEST(GuestCode, MainExecutableOfABundleIsCheckedAgainstTheBundleRecord) {
  SigningFixture fixture;
  const std::string bundle = fixture.makeBundle("Corvane.app", kSleep, "Corvane", SigningFixture::PlistFormat::binary);
  fixture.sign(bundle, "com.corvane.zav", kEntitlements);
  // The process is known by its executable, while the record belongs to the bundle around it. The
  // lookup has to find its way from Contents/MacOS up to the bundle.
  ConnectedChild child(bundle + "/Contents/MacOS/Corvane");
  SignedManifestCodeSigning signing(fixture.trustedSignersPath());
  const auto identity = identify(signing, child.token());
  EXPECT_TRUE(identity.valid);
  EXPECT_EQ(identity.information.value("identifier", ""), "com.corvane.zav");
  EXPECT_EQ(identity.information.value("teamid", ""), fixture.team());
}

TEST(GuestCode, PeerOfAnotherUserIsNotFound) {
  const passwd* user = ::getpwnam(CORVANE_TEST_USER);
  // Only root can start a child as somebody else, so the test is skipped for other users.
  if (::geteuid() != 0 || user == nullptr) GTEST_SKIP() << "needs root and the user " CORVANE_TEST_USER;
  SigningFixture fixture;
  const std::string program = fixture.signedCopy(kSleep, "client", "com.corvane.zav");
  SignedManifestCodeSigning signing(fixture.trustedSignersPath());

  ConnectedChild ours(program);
  EXPECT_TRUE(identify(signing, ours.token()).valid);  // the same program passes for our own user
  ConnectedChild theirs(program, ConnectedChild::RunAs{user->pw_uid, user->pw_gid});
  const PeerToken token = theirs.token();
  EXPECT_EQ(token.uid, user->pw_uid);
  // The signature is as good as before; the foreign user id alone leaves the peer without a code
  // object.
  EXPECT_EQ(signing.guestCode(token), nullptr);
}

TEST(GuestCode, PeerThatExitedIsNotFound) {
  SigningFixture fixture;
  ConnectedChild child(fixture.signedCopy(kSleep, "client", "com.corvane.zav"));
  SignedManifestCodeSigning signing(fixture.trustedSignersPath());
  // Taken while the peer lives. It still carries the pid afterwards, and that must not be enough
  // for a lookup.
  const PeerToken token = child.token();
  child.stop();
  EXPECT_EQ(signing.guestCode(token), nullptr);
}

// A /proc stand-in with one process, so every check of the lookup can be hit.
class FakeProcTest : public ::testing::Test {
 protected:
  // No real process needs to have this number, since lookups are pointed at the folder below.
  static constexpr pid_t kPid = 4242;
  // Has to be declared first, because the paths after it are made by the fixture during
  // initialization.
  SigningFixture fixture;
  std::string proc = fixture.path("proc");
  std::string program = fixture.signedCopy(kSleep, "client", "com.corvane.zav");
  std::uint64_t hz = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));

  void SetUp() override {
    std::filesystem::create_directories(proc + "/" + std::to_string(kPid));
    writeStat(1000);
    // The exe link leads to a signed program, so an unchanged set-up gives a valid peer and each
    // test spoils one part of it.
    std::filesystem::create_symlink(program, proc + "/" + std::to_string(kPid) + "/exe");
  }
  void writeStat(std::uint64_t startTicks) {
    std::string line = std::to_string(kPid) + " (odd) name) S";  // field 2 may hold ") "
    // After the pid, name and state come fields 4 to 21 as zeros, which puts the start time in
    // field 22, where Linux has it.
    for (int field = 4; field < 22; ++field) line += " 0";
    line += " " + std::to_string(startTicks) + " 0 0\n";
    SigningFixture::writeFile(proc + "/" + std::to_string(kPid) + "/stat", line);
  }
  PeerToken token(std::uint64_t readAtTicks) const {
    PeerToken token;
    token.pid = kPid;
    token.uid = ::getuid();
    token.gid = ::getgid();
    // Turns clock ticks into nanoseconds since boot. With 100 ticks a second, one tick is 10000000
    // ns: the start at tick 1000 is 10 s after boot, token(2000) is 20 s and token(999) is 9.99 s,
    // just before the start.
    token.readAtBoottimeNs = readAtTicks * (1'000'000'000 / hz);
    return token;
  }
  static std::shared_ptr<const int> pidfdOf(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return nullptr;
    // The copies of a token share this pointer, and the last one to go closes the descriptor.
    return std::shared_ptr<const int>(new int(fd), [](const int* p) {
      ::close(*p);
      delete p;
    });
  }
};

TEST_F(FakeProcTest, EveryDoubtAboutTheProcessGivesNoCode) {
  const pid_t exited = ::fork();
  if (exited == 0) ::_exit(0);
  // Opened before the child is waited for: until then its pid is reserved even if it has already
  // exited. After the wait there would be no process left to open.
  auto deadPidfd = pidfdOf(exited);
  ::waitpid(exited, nullptr, 0);
  // The test process itself serves as something alive. It has no connection with the fake pid, so
  // these rows test liveness alone.
  auto livePidfd = pidfdOf(::getpid());
  ASSERT_TRUE(deadPidfd && livePidfd);

  struct Row {
    const char* name;
    std::function<void(PeerToken&)> change;
    bool found;
  };
  // Start times are known to the tick, so a start in the same tick as the token is accepted and
  // one a single tick later is refused: a process that began after the connection cannot be the
  // one that connected. The other rows leave the times in order and change one thing each.
  const Row rows[] = {
      {"started before the token", [](PeerToken&) {}, true},
      {"started in the tick the token was read", [&](PeerToken& t) { t = token(1000); }, true},
      {"started after the token was read", [&](PeerToken& t) { t = token(999); }, false},
      {"pidfd alive", [&](PeerToken& t) { t.pidfd = livePidfd; }, true},
      {"pidfd of a process that exited", [&](PeerToken& t) { t.pidfd = deadPidfd; }, false},
      {"peer reported gone", [](PeerToken& t) { t.peerGone = true; }, false},
      {"another uid", [](PeerToken& t) { t.uid += 1; }, false},
      {"pid 0", [](PeerToken& t) { t.pid = 0; }, false},
      {"no such process", [](PeerToken& t) { t.pid = kPid + 1; }, false},
  };
  for (const auto& row : rows) {
    // A new object per row, so that no row can profit from what an earlier one left behind.
    SignedManifestCodeSigning signing(fixture.trustedSignersPath(), proc);
    // Read 1000 ticks after the start, which is good in every respect until the row changes it.
    PeerToken peer = token(2000);
    row.change(peer);
    const auto identity = identify(signing, peer);
    EXPECT_EQ(identity.found, row.found) << row.name;
    // The program is properly signed throughout, so a peer that is found must also be valid.
    EXPECT_EQ(identity.valid, row.found) << row.name;
  }
}

TEST_F(FakeProcTest, UnreadableProcessStateGivesNoCode) {
  const std::string dir = proc + "/" + std::to_string(kPid);
  SignedManifestCodeSigning signing(fixture.trustedSignersPath(), proc);
  // In turn: nothing at all, too few fields, a start time that is not a number, and a name without
  // parentheses. The same object is asked each time, so the file has to be read again for every
  // lookup.
  for (const char* stat : {"", "4242 (x) S 1 2 3", "4242 (x) S 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 x 0",
                           "4242 x S 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 5 0"}) {
    SigningFixture::writeFile(dir + "/stat", stat);
    EXPECT_EQ(signing.guestCode(token(2000)), nullptr) << stat;
  }
  // A good stat file again, so that the missing exe link is the only reason left.
  writeStat(1000);
  std::filesystem::remove(dir + "/exe");
  EXPECT_EQ(signing.guestCode(token(2000)), nullptr);
}

TEST_F(FakeProcTest, APidfdFromTheConnectionMakesTheStartTimeNeedless) {
  auto livePidfd = pidfdOf(::getpid());
  SigningFixture::writeFile(proc + "/" + std::to_string(kPid) + "/stat", "");  // unreadable
  SignedManifestCodeSigning signing(fixture.trustedSignersPath(), proc);
  PeerToken peer = token(2000);
  peer.pidfd = livePidfd;
  EXPECT_EQ(signing.guestCode(peer), nullptr);  // a pidfd opened afterwards pins nothing
  // A pidfd that came with the connection already pins the process that connected, so the start
  // time is not needed to rule out a reused pid. The stat file is still unreadable here.
  peer.pidfdFromConnection = true;
  EXPECT_TRUE(identify(signing, peer).valid);
}

TEST_F(FakeProcTest, TheFileOpenedAtLookupIsTheOneHashed) {
  const std::string unsignedPath = fixture.copyProgram("/usr/bin/true", "unsigned");
  // The record beside this program is genuine but belongs to the signed one. Once the signed
  // program is moved to this path, file and record fit together.
  std::filesystem::copy_file(program + ".codesig", unsignedPath + ".codesig");
  const std::string exe = proc + "/" + std::to_string(kPid) + "/exe";
  // Removes the link, not the program it points to.
  std::filesystem::remove(exe);
  std::filesystem::create_symlink(unsignedPath, exe);
  SignedManifestCodeSigning signing(fixture.trustedSignersPath(), proc);

  // Both objects are made while the unsigned program is still at the path, each by a different
  // route: the process and the path.
  const auto guest = signing.guestCode(token(2000));
  const auto byPath = signing.staticCodeForPath(unsignedPath);
  ASSERT_TRUE(guest && byPath);
  // The signed program now sits at the path the code objects were made from.
  ASSERT_EQ(::rename(program.c_str(), unsignedPath.c_str()), 0);
  // A fresh lookup opens the file that is there now and passes. The two older objects keep to the
  // file they opened and fail, so exchanging a file after the lookup gains nothing.
  EXPECT_TRUE(signing.checkStaticValidity(*signing.staticCodeForPath(unsignedPath)));
  EXPECT_FALSE(signing.checkValidity(*guest, kAnchorRequirement));
  EXPECT_FALSE(signing.checkStaticValidity(*byPath));
  EXPECT_EQ(signing.signingInformation(*byPath), nlohmann::json::object());
}

TEST_F(FakeProcTest, SelfCodeIsOpenedOnceAndNamesOurTeamOnlyWhenSigned) {
  // "<proc>/self" names the fake process, whose exe is the signed program.
  std::filesystem::create_directory_symlink(proc + "/" + std::to_string(kPid), proc + "/self");
  SignedManifestCodeSigning signing(fixture.trustedSignersPath(), proc);
  const auto self = signing.selfCode();
  ASSERT_NE(self, nullptr);
  // The same object and not merely an equal one: our own code is opened once and then kept.
  EXPECT_EQ(signing.selfCode(), self);
  EXPECT_EQ(signing.signingInformation(*signing.staticCode(*self)).value("teamid", ""), fixture.team());

  // The real test program carries no signature.
  SignedManifestCodeSigning real(fixture.trustedSignersPath());
  const auto unsignedSelf = real.selfCode();
  ASSERT_NE(unsignedSelf, nullptr);
  EXPECT_FALSE(real.checkValidity(*unsignedSelf, kAnchorRequirement));
  EXPECT_EQ(real.signingInformation(*real.staticCode(*unsignedSelf)), nlohmann::json::object());
}

TEST(SignedManifestCodeSigning, RefusesCodeObjectsItDidNotMake) {
  // These have the right base type but come from elsewhere. They must be turned down with the
  // usual failure values and not be taken for the layer's own objects.
  struct Foreign final : CodeObject {};
  struct ForeignStatic final : StaticCode {};
  SigningFixture fixture;
  SignedManifestCodeSigning signing(fixture.trustedSignersPath());
  EXPECT_FALSE(signing.checkValidity(Foreign{}, kAnchorRequirement));
  EXPECT_EQ(signing.staticCode(Foreign{}), nullptr);
  EXPECT_FALSE(signing.checkStaticValidity(ForeignStatic{}));
  EXPECT_EQ(signing.signingInformation(ForeignStatic{}), nlohmann::json::object());
  EXPECT_EQ(signing.staticCodeForPath(fixture.path("missing")), nullptr);
}

TEST(SignedManifestCodeSigning, EachLayerJudgesByItsOwnTrustedSigners) {
  SigningFixture fixture;
  const std::string program = fixture.signedCopy(kSleep, "client", "com.corvane.zav");
  SignedManifestCodeSigning trusting(fixture.trustedSignersPath());
  // A list that cannot be found trusts nobody.
  SignedManifestCodeSigning distrusting(fixture.path("no-such-list"));
  const auto code = trusting.staticCodeForPath(program);
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(trusting.checkStaticValidity(*code));
  // The code object came from the other layer and passed there. It carries no verdict along: the
  // layer that is asked judges by its own list.
  EXPECT_FALSE(distrusting.checkStaticValidity(*code));
  EXPECT_EQ(distrusting.signingInformation(*code), nlohmann::json::object());
  EXPECT_FALSE(distrusting.checkStaticValidity(*distrusting.staticCodeForPath(program)));
}

// Eight threads make 20 rounds of two checks, 320 in all, on one shared object. Good and bad
// programs alternate, so a verdict mixed up between files would be counted.
TEST(SignedManifestCodeSigning, ChecksFromManyThreadsAgree) {
  SigningFixture fixture;
  const std::string good = fixture.signedCopy(kSleep, "good", "com.corvane.zav");
  const std::string bad = fixture.copyProgram(kSleep, "bad");
  SignedManifestCodeSigning signing(fixture.trustedSignersPath());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        if (!signing.checkStaticValidity(*signing.staticCodeForPath(good))) ++wrong;
        if (signing.checkStaticValidity(*signing.staticCodeForPath(bad))) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

// A wall clock far in the future, so every file counts as settled and
// verdicts are remembered at once.
class LaterClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return {}; }
  std::chrono::system_clock::time_point wallNow() const override {
    return std::chrono::system_clock::now() + std::chrono::hours(1);
  }
};

// Every row first has a good verdict remembered, then changes one thing and asks again with a new
// process of the same program. The old verdict may be used again only in the first row.
TEST(GuestCodeVerdicts, ARememberedVerdictGivesWayToAnyChangeItDependsOn) {
  struct Row {
    const char* name;
    std::function<void(SigningFixture&, const std::string& program)> change;
    bool valid;
    const char* identifier;
  };
  const Row rows[] = {
      {"nothing changed", [](SigningFixture&, const std::string&) {}, true, "com.corvane.zav"},
      {"record replaced by one naming another identifier",
       [](SigningFixture& f, const std::string& p) { f.sign(p, "com.corvane.other"); }, true, "com.corvane.other"},
      {"record removed", [](SigningFixture&, const std::string& p) { std::filesystem::remove(p + ".codesig"); },
       false, ""},
      {"executable changed", [](SigningFixture&, const std::string& p) { SigningFixture::flipByte(p, 4096); },
       false, ""},
      {"key no longer trusted", [](SigningFixture& f, const std::string&) { f.trust({}); }, false, ""},
      {"trusted list made group-writable",
       [](SigningFixture& f, const std::string&) { ::chmod(f.trustedSignersPath().c_str(), 0664); }, false, ""},
  };
  const LaterClock later;
  for (const auto& row : rows) {
    SigningFixture fixture;
    const std::string program = fixture.signedCopy(kSleep, "client", "com.corvane.zav");
    SignedManifestCodeSigning signing(fixture.trustedSignersPath(), "/proc", later);
    {
      ConnectedChild first(program);
      ASSERT_TRUE(identify(signing, first.token()).valid) << row.name;
    }
    // Makes sure that there is a remembered verdict to be overruled; without one the row would
    // prove nothing.
    ASSERT_EQ(signing.rememberedVerdicts(), 1u) << row.name;

    row.change(fixture, program);
    ConnectedChild second(program);
    const auto identity = identify(signing, second.token());
    EXPECT_TRUE(identity.found) << row.name;
    EXPECT_EQ(identity.valid, row.valid) << row.name;
    // Also tells a fresh verdict from a stale one where both are valid: the replaced record must
    // show its new identifier.
    EXPECT_EQ(identity.information.value("identifier", ""), row.identifier) << row.name;
  }
}

TEST(GuestCodeVerdicts, FilesChangedJustNowAreJudgedAgainEachTime) {
  SigningFixture fixture;
  const std::string program = fixture.signedCopy(kSleep, "client", "com.corvane.zav");
  SignedManifestCodeSigning signing(fixture.trustedSignersPath());  // real time: the copy is brand new
  ConnectedChild child(program);
  EXPECT_TRUE(identify(signing, child.token()).valid);
  // A file written a moment ago could change again without its time showing it, so the verdict is
  // given but not kept.
  EXPECT_EQ(signing.rememberedVerdicts(), 0u);
}

TEST(GuestCodeVerdicts, WhyTheSignatureFailsIsSaid) {
  SigningFixture fixture;
  const std::string program = fixture.signedCopy(kSleep, "client", "com.corvane.zav");
  SignedManifestCodeSigning signing(fixture.trustedSignersPath());
  // Looks the program up again on each call, so a reason always reflects the present state of the
  // files.
  const auto reason = [&] { return signing.signatureFailure(*signing.staticCodeForPath(program)); };
  EXPECT_EQ(reason(), "");

  ::chmod(fixture.trustedSignersPath().c_str(), 0664);
  EXPECT_EQ(reason(), fixture.trustedSignersPath() + ": writable by group or others");
  ::chmod(fixture.trustedSignersPath().c_str(), 0644);
  EXPECT_EQ(reason(), "");  // mended without a restart

  SigningFixture::writeFile(fixture.trustedSignersPath(), fixture.team() + " not-a-key\n# fine\n\nX\n");
  EXPECT_EQ(reason(), "not signed by a trusted key of team " + fixture.team() + " (" + fixture.trustedSignersPath() +
                          ": malformed lines skipped: 1, 4)");
}


}  // namespace
}  // namespace corvane::platform
