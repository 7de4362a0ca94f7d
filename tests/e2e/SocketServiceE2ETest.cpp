// The real helper binary on its real socket: admission of signed clients,
// framing limits and the answers to malformed requests.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>

#include "platform/codesign/TrustedSigners.h"

#include "support/HelperSandbox.h"

namespace corvane::testing {
namespace {

namespace codesign = platform::codesign;

constexpr const char* kPong = R"({"success":{"pong":true}})";
constexpr int kNoReply = 3;

class SocketServiceE2E : public ::testing::Test {
 protected:
  void SetUp() override { sandbox.start(); }
  HelperSandbox sandbox;
};

TEST_F(SocketServiceE2E, SignedClientIsAnsweredAndTheSocketIsPrivate) {
  const auto reply = sandbox.send(R"({"command":"ping","extra":{"x":[1,2]},"paths":null})");
  EXPECT_EQ(reply.exitCode, 0) << reply.err;
  EXPECT_EQ(reply.out, kPong);

  struct stat socketInfo{}, folderInfo{};
  ASSERT_EQ(::stat(sandbox.socketPath().c_str(), &socketInfo), 0);
  ASSERT_EQ(::stat(sandbox.container().c_str(), &folderInfo), 0);
  EXPECT_TRUE(S_ISSOCK(socketInfo.st_mode));
  EXPECT_EQ(socketInfo.st_mode & 07777, 0600u);
  EXPECT_EQ(folderInfo.st_mode & 07777, 0700u);
}

TEST_F(SocketServiceE2E, MalformedRequestsGetTheExactErrorResponse) {
  const std::pair<std::string, std::string> rows[] = {
      {R"([{"command":"ping"}])", R"({"error":"Invalid JSON"})"},
      {R"({})", R"({"error":"Invalid JSON"})"},
      {R"({"command":5})", R"({"error":"Invalid JSON"})"},
      {"ping", R"({"error":"Invalid JSON"})"},
      {R"({"command":"Ping"})", R"({"error":"Unknown command: Ping"})"},
      {R"({"command":" ping "})", R"({"error":"Unknown command:  ping "})"},
      {R"({"command":"a/b"})", R"({"error":"Unknown command: a\/b"})"},
  };
  for (const auto& [request, expected] : rows) {
    const auto reply = sandbox.send(request);
    EXPECT_EQ(reply.exitCode, 0) << request;
    EXPECT_EQ(reply.out, expected) << request;
  }
}

TEST_F(SocketServiceE2E, RequestSizeLimitIsExactlySixteenMebibytes) {
  const std::size_t limit = 16777216;
  const auto writeRequest = [&](std::size_t size) {
    const std::string head = R"({"command":"ping","pad":")", tail = R"("})";
    const std::string path = sandbox.root() + "/request-" + std::to_string(size);
    std::ofstream(path) << head << std::string(size - head.size() - tail.size(), 'x') << tail;
    return path;
  };

  const auto exact = sandbox.sendFile(writeRequest(limit));
  EXPECT_EQ(exact.out, kPong);

  const auto over = sandbox.sendFile(writeRequest(limit + 1));
  EXPECT_EQ(over.exitCode, kNoReply);
  EXPECT_TRUE(sandbox.waitForLog("socket", "error", "Socket: request larger than 16777216 bytes \u2014 refused"));
}

TEST_F(SocketServiceE2E, EmptyRequestIsClosedWithoutAnswerOrLog) {
  // The socket's own lines: every client also has the tray refresh its
  // status, whose access probe may log in the service category.
  const auto before = sandbox.loggedLines("socket");
  const auto reply = sandbox.send("");
  EXPECT_EQ(reply.exitCode, kNoReply);
  EXPECT_EQ(sandbox.send(R"({"command":"ping"})").out, kPong);  // the helper is still serving
  EXPECT_EQ(sandbox.loggedLines("socket"), before);
}

TEST_F(SocketServiceE2E, ClientThatStopsReadingIsReportedAsClosed) {
  const auto reply = sandbox.send(R"({"command":"ping"})", {"--close-read"});
  EXPECT_EQ(reply.exitCode, kNoReply);
  EXPECT_TRUE(sandbox.waitForLog("socket", "error",
                                 "Socket: response not delivered (" + std::to_string(std::string(kPong).size()) +
                                     " bytes), errno=32 (client closed)"))
      << ::testing::PrintToString(sandbox.helper().stderrLines());
}

TEST(SocketServiceE2ETimeout, RequestWithoutHalfCloseEndsAtTheReceiveTimeout) {
  HelperSandbox sandbox(HelperSandbox::Options{.clientTimeoutSeconds = 1});
  sandbox.start();
  // The socket's own lines: every client also has the tray refresh its
  // status, whose access probe may log in the service category.
  const auto before = sandbox.loggedLines("socket");
  const auto reply = sandbox.send(R"({"command":"ping"})", {"--no-half-close"});
  EXPECT_EQ(reply.exitCode, kNoReply);
  EXPECT_EQ(sandbox.loggedLines("socket"), before);
}

TEST(SocketServiceE2EStart, StaleSocketFileIsReplaced) {
  HelperSandbox sandbox;
  std::filesystem::create_directories(sandbox.container());
  std::ofstream(sandbox.socketPath()) << "left over";
  sandbox.start();
  EXPECT_EQ(sandbox.send(R"({"command":"ping"})").out, kPong);
}

// Every client below is refused: the connection closes with nothing written,
// and the helper logs why.
class ClientAdmissionE2E : public ::testing::Test {
 protected:
  void SetUp() override { sandbox.start(); }

  void expectRefused(const std::string& client, const std::string& logText) {
    const auto reply = sandbox.send(R"({"command":"ping"})", {}, client);
    EXPECT_EQ(reply.exitCode, kNoReply);
    EXPECT_EQ(reply.out, "");
    EXPECT_TRUE(sandbox.waitForLog("socket", "error", logText)) << logText;
  }

  codesign::SigningKey freshKey() { return codesign::SigningKey::generate().value(); }

  HelperSandbox sandbox;
};

TEST_F(ClientAdmissionE2E, ChangedClientBinaryIsRefused) {
  const auto client = sandbox.signedCopy(CORVANE_CLIENT_BINARY, "changed", kClientIdentifier, sandbox.team(),
                                         sandbox.teamKey());
  // One byte more at the end: the signed bytes change, while the program
  // still runs (a changed byte inside could break its headers instead).
  std::ofstream(client, std::ios::binary | std::ios::app) << '\0';
  expectRefused(client, "Socket: client signature is not valid \u2014 refused");
}

TEST_F(ClientAdmissionE2E, UntrustedKeyIsRefused) {
  const auto key = freshKey();
  const auto client = sandbox.signedCopy(CORVANE_CLIENT_BINARY, "untrusted", kClientIdentifier, sandbox.team(), key);
  expectRefused(client, "Socket: client signature is not valid \u2014 refused");
}

TEST_F(ClientAdmissionE2E, TrustedKeyOfAnotherTeamIsRefused) {
  // The key is trusted, but for another team: a record naming our team under
  // it does not verify, and one naming its own team is the wrong team.
  const auto key = freshKey();
  auto signers = codesign::TrustedSigners::load(sandbox.root() + "/trusted-signers").value().signers();
  signers.push_back({"OTHERTEAM1", key.publicKey()});
  ASSERT_TRUE(codesign::writeTrustedSigners(sandbox.root() + "/trusted-signers", signers));

  const auto claimsOurTeam =
      sandbox.signedCopy(CORVANE_CLIENT_BINARY, "claims-team", kClientIdentifier, sandbox.team(), key);
  expectRefused(claimsOurTeam, "Socket: client signature is not valid \u2014 refused");

  const auto otherTeam = sandbox.signedCopy(CORVANE_CLIENT_BINARY, "other-team", kClientIdentifier, "OTHERTEAM1", key);
  expectRefused(otherTeam, "Socket: client com.corvane.zav team OTHERTEAM1 \u2014 refused");
}

TEST_F(ClientAdmissionE2E, OtherIdentifierIsRefused) {
  const auto client =
      sandbox.signedCopy(CORVANE_CLIENT_BINARY, "zavx", "com.corvane.zavx", sandbox.team(), sandbox.teamKey());
  expectRefused(client, "Socket: client com.corvane.zavx team " + sandbox.team() + " \u2014 refused");
}

TEST_F(ClientAdmissionE2E, UnsignedClientIsRefused) {
  const std::string client = sandbox.root() + "/bin/unsigned";
  std::filesystem::copy_file(CORVANE_CLIENT_BINARY, client);
  expectRefused(client, "Socket: client signature is not valid \u2014 refused");
}

// The trusted-signers file spoiled while the helper runs: clients are refused,
// and the reason is logged once for each spoiled state of the file, as it is
// when the helper starts with such a file.
TEST_F(ClientAdmissionE2E, TrustedSignersSpoiledWhileRunningAreRefusedWithTheReason) {
  struct Row {
    const char* name;
    std::function<void(const std::string&)> spoil;
    std::string reason;
  };
  const std::string path = sandbox.trustedSignersPath();
  std::vector<Row> rows = {
      {"writable by the group", [](const std::string& p) { ::chmod(p.c_str(), 0664); },
       path + ": writable by group or others"},
      {"writable by others", [](const std::string& p) { ::chmod(p.c_str(), 0646); },
       path + ": writable by group or others"},
  };
  if (::geteuid() == 0)
    rows.push_back({"owned by another user", [](const std::string& p) { (void)::chown(p.c_str(), 4242, 4242); },
                    path + ": owned by another user (uid 4242)"});
  const auto lines = [&](const std::string& text) {
    const std::string line = "com.halvorsent.CorvaneHelper[socket] error: Socket: " + text;
    std::size_t count = 0;
    for (const auto& logged : sandbox.helper().stderrLines()) count += logged == line;
    return count;
  };
  const auto reasonLines = [&](const std::string& reason) {
    return lines("the trusted-signers list is refused: " + reason);
  };
  const std::string refused = "client signature is not valid \u2014 refused";
  // The helper's log is collected as it comes; rows share their texts, so
  // what counts is how many lines there are, once they have arrived.
  const auto eventually = [](const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  for (const auto& row : rows) {
    ASSERT_EQ(sandbox.send(R"({"command":"ping"})").out, kPong) << row.name;
    const auto before = reasonLines(row.reason);
    const auto refusedBefore = lines(refused);
    row.spoil(path);
    const auto reply = sandbox.send(R"({"command":"ping"})");
    EXPECT_EQ(reply.exitCode, kNoReply) << row.name;
    EXPECT_EQ(reply.out, "") << row.name;
    EXPECT_TRUE(eventually([&] { return reasonLines(row.reason) == before + 1 && lines(refused) == refusedBefore + 1; }))
        << row.name << ::testing::PrintToString(sandbox.helper().stderrLines());
    // The same state read again says nothing new: the reason would come
    // before the refusal's own line.
    EXPECT_EQ(sandbox.send(R"({"command":"ping"})").exitCode, kNoReply) << row.name;
    EXPECT_TRUE(eventually([&] { return lines(refused) == refusedBefore + 2; })) << row.name;
    EXPECT_EQ(reasonLines(row.reason), before + 1) << row.name;
    // Mended, the list counts again without a restart.
    ASSERT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  }
  EXPECT_EQ(sandbox.send(R"({"command":"ping"})").out, kPong);
}

TEST(ClientAdmissionE2EUntrustedHelper, HelperWithoutTeamRefusesEveryoneAndSaysWhy) {
  struct Row {
    const char* name;
    bool trustTeamKey;
    std::function<void(HelperSandbox&)> spoil;
    std::function<std::string(const HelperSandbox&)> reason;
  };
  const Row rows[] = {
      {"key not listed", false, [](HelperSandbox&) {},
       [](const HelperSandbox& s) { return "not signed by a trusted key of team " + s.team(); }},
      {"list writable by the group", true,
       [](HelperSandbox& s) { ::chmod(s.trustedSignersPath().c_str(), 0664); },
       [](const HelperSandbox& s) { return s.trustedSignersPath() + ": writable by group or others"; }},
      {"list owned by another user", true,
       [](HelperSandbox& s) {
         if (::geteuid() == 0) (void)::chown(s.trustedSignersPath().c_str(), 4242, 4242);
       },
       [](const HelperSandbox& s) { return s.trustedSignersPath() + ": owned by another user (uid 4242)"; }},
      {"the team's line malformed", true,
       [](HelperSandbox& s) {
         std::ofstream(s.trustedSignersPath()) << s.team() << " not-base64\n";
       },
       [](const HelperSandbox& s) {
         return "not signed by a trusted key of team " + s.team() + " (" + s.trustedSignersPath() +
                ": malformed lines skipped: 1)";
       }},
  };
  for (const auto& row : rows) {
    if (std::string_view(row.name) == "list owned by another user" && ::geteuid() != 0) continue;
    HelperSandbox sandbox(HelperSandbox::Options{.trustTeamKey = row.trustTeamKey});
    row.spoil(sandbox);
    sandbox.start();
    const auto reply = sandbox.send(R"({"command":"ping"})");
    EXPECT_EQ(reply.exitCode, kNoReply) << row.name;
    EXPECT_TRUE(sandbox.waitForLog("socket", "error", "Socket: Helper has no Team ID \u2014 all clients refused"))
        << row.name;
    EXPECT_TRUE(sandbox.waitForLog("socket", "error",
                                   "Socket: the helper's own signature does not verify: " + row.reason(sandbox)))
        << row.name << ::testing::PrintToString(sandbox.helper().stderrLines());
  }
}

}  // namespace
}  // namespace corvane::testing
