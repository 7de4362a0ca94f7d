/*
 * Runs the real corvane-sign program as a child and judges it by exit code, output and the files
 * it leaves. runTool gives each run a fixed environment and sends its output to files in the
 * fixture's folder, which it reads back once the child has ended. One test follows a key from
 * creation through signing to verification, and the others cover bundles and error messages. Exit
 * code 2 stands for a wrong command line and 1 for a request that was understood but failed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/codesign/Signer.h"
#include "platform/codesign/SignedManifestCodeSigning.h"
#include "support/SigningFixture.h"

namespace corvane::platform::codesign {
namespace {

using testing::SigningFixture;

// exitCode stays -1 when the tool did not exit by itself, for example when a signal ended it, so
// it cannot pass for a real exit code.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs corvane-sign with the arguments; environment: only what is given.
ToolRun runTool(const SigningFixture& fixture, const std::vector<std::string>& args,
            const std::vector<std::string>& environment = {}) {
  // Each run truncates the same two files, so the result holds one run's output, and a fixture
  // must not run two tools at once. Files also need no reader while the tool runs, unlike pipes,
  // which can fill up and block it.
  const std::string outPath = fixture.path("tool.out"), errPath = fixture.path("tool.err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit leaves without running the test process's exit handlers in the forked copy. 126 means
    // the redirection failed and 127, below, that the tool could not be started; both differ from
    // the 0, 1 and 2 the tests expect.
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(CORVANE_SIGN_BINARY)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // The environment is replaced, not extended, so a CORVANE_TRUSTED_SIGNERS set for the test run
    // cannot influence a tool run that does not ask for it.
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    ::execve(CORVANE_SIGN_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, SigningFixture::readFile(outPath),
          SigningFixture::readFile(errPath)};
}

TEST(CorvaneSignTool, KeygenSignAndVerifyEndToEnd) {
  SigningFixture fixture;
  const std::string privateKey = fixture.path("dev.key"), publicKey = fixture.path("dev.pub");
  ToolRun run = runTool(fixture, {"keygen", "--private", privateKey, "--public", publicKey});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  struct stat st {};
  ASSERT_EQ(::stat(privateKey.c_str(), &st), 0);
  // The mask leaves the permission bits alone: the owner may read and write the private key, and
  // nobody else has access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string publicLine = SigningFixture::readFile(publicKey);
  ASSERT_EQ(publicLine.back(), '\n');
  // The line break is cut off so that the key can be parsed and, further down, put into a line of
  // the trusted-signers file.
  publicLine.pop_back();
  const auto parsedKey = parsePublicKey(publicLine);
  ASSERT_TRUE(parsedKey);
  // The two files must belong together: the public key derived from the private file equals the
  // one in the public file.
  EXPECT_EQ(SigningKey::fromPem(SigningFixture::readFile(privateKey))->publicKey(), *parsedKey);

  // A private key is never replaced.
  const std::string before = SigningFixture::readFile(privateKey);
  run = runTool(fixture, {"keygen", "--private", privateKey, "--public", publicKey});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
  // An exit code alone would not show that the old key survived, so the contents are compared as
  // well.
  EXPECT_EQ(SigningFixture::readFile(privateKey), before);

  // The trusted-signers file as the development set-up writes it.
  SigningFixture::writeFile(fixture.trustedSignersPath(), "DEVTEAM001 " + publicLine + "\n");
  const std::string client = fixture.copyProgram("/usr/bin/true", "corvane-client");
  SigningFixture::writeFile(fixture.path("ent.json"), R"({"com.apple.security.application-groups":["group.x"]})");
  run = runTool(fixture, {"sign", "--key", privateKey, "--identifier", "com.corvane.zav", "--team", "DEVTEAM001",
                          "--entitlements", fixture.path("ent.json"), client});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  run = runTool(fixture, {"verify", "--trusted", fixture.trustedSignersPath(), client});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "identifier: com.corvane.zav\nteam: DEVTEAM001\n");
  // Without --trusted the list comes from the environment variable, and the result must be the
  // same.
  run = runTool(fixture, {"verify", client}, {"CORVANE_TRUSTED_SIGNERS=" + fixture.trustedSignersPath()});
  EXPECT_EQ(run.exitCode, 0) << run.err;

  // Reads the tool's record back through the library, which shows that the two agree on the format
  // and that the entitlements arrive unchanged.
  SignedManifestCodeSigning signing(fixture.trustedSignersPath());
  EXPECT_EQ(signing.signingInformation(*signing.staticCodeForPath(client))["entitlements-dict"],
            nlohmann::json::parse(SigningFixture::readFile(fixture.path("ent.json"))));

  // The record stays as it was while one byte of the program changes, so the digest no longer
  // fits.
  SigningFixture::flipByte(client, 64);
  run = runTool(fixture, {"verify", "--trusted", fixture.trustedSignersPath(), client});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("does not match its signature"), std::string::npos) << run.err;
}

TEST(CorvaneSignTool, SignsBundles) {
  SigningFixture fixture;
  const std::string bundle = fixture.makeBundle("Corvane.app", "/usr/bin/true", "Corvane");
  ToolRun run = runTool(fixture, {"sign", "--key", fixture.privateKeyPath(), "--identifier", "com.corvane.zav", "--team",
                              fixture.team(), bundle});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // A bundle keeps its record inside itself, whereas a single program has it beside it with
  // ".codesig" added to its name.
  EXPECT_TRUE(std::filesystem::exists(bundle + "/Contents/_CodeSignature/CodeSignature.json"));
  run = runTool(fixture, {"verify", "--trusted", fixture.trustedSignersPath(), bundle});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "identifier: com.corvane.zav\nteam: " + fixture.team() + "\n");
}

TEST(CorvaneSignTool, ExplainsWhatIsWrong) {
  SigningFixture fixture;
  const std::string program = fixture.copyProgram("/usr/bin/true", "tool");
  struct Row {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // The rows with code 2 fail on the command line itself, those with code 1 on the files it names.
  // The trusted-signers file serves as a readable file of the wrong kind, once as the key and once
  // as the entitlements.
  const Row rows[] = {
      {{}, 2, "no command given"},
      {{"frobnicate"}, 2, "unknown command frobnicate"},
      {{"keygen", "--private", "x"}, 2, "keygen needs --private FILE and --public FILE"},
      {{"sign", "--key", fixture.privateKeyPath(), "--identifier", "id", program}, 2, "sign needs --team"},
      {{"sign", "--key", fixture.privateKeyPath(), "--identifier", "id", "--team", "T", "--force", program}, 2,
       "unknown option --force"},
      {{"sign", "--key", fixture.privateKeyPath(), "--identifier", "id", "--team"}, 2, "--team needs a value"},
      {{"sign", "--key", fixture.path("none"), "--identifier", "id", "--team", "T", program}, 1, "No such file"},
      {{"sign", "--key", fixture.trustedSignersPath(), "--identifier", "id", "--team", "T", program}, 1,
       "not an unencrypted PEM private key"},
      {{"sign", "--key", fixture.privateKeyPath(), "--identifier", "id", "--team", "T", "--entitlements",
        fixture.trustedSignersPath(), program},
       1, "not a JSON object"},
      {{"verify", "--trusted", fixture.trustedSignersPath(), program}, 1, "no signature record"},
      {{"verify", "--trusted", fixture.path("none"), program}, 1, "trusted signers refused"},
      {{"verify"}, 2, "verify needs exactly one PATH"},
  };
  for (const auto& row : rows) {
    const ToolRun run = runTool(fixture, row.args);
    EXPECT_EQ(run.exitCode, row.exitCode) << row.message;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
  }
  // The refused sign commands must leave no record behind. The "no signature record" row depends
  // on that too, as it runs after them on the same program.
  EXPECT_FALSE(std::filesystem::exists(program + ".codesig"));
  EXPECT_EQ(runTool(fixture, {"--help"}).exitCode, 0);
}

}  // namespace
}  // namespace corvane::platform::codesign
