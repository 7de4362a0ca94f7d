// Simulator runtimes with fake developer tools and a fake du: real child
// processes started from scripts in a temporary folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "platform/runtime/Log.h"
#include "service/SimulatorRuntimes.h"
#include "service/ServiceTestFiles.h"
#include "service/SimulatorRuntimeImageScanner.h"
#include "common/HelperLog.h"
#include "records/SimulatorRuntimeImageIPC.h"

namespace corvane::service {
namespace {

using testing::ScratchDir;
namespace Scanner = SimulatorRuntimeImageScanner;

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

// A file that cannot be opened reads as an empty string, so comparing with the expected text also
// catches a missing file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char* kUuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

// Sends both tool paths into a scratch folder and captures the log. Neither tool exists there
// until a test writes it with script() or listing(), and one left unwritten acts as a missing
// program.
class SimulatorRuntimes : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSink_ = common::HelperLog::setSink(log_);
    tools.xcrun = folder / "xcrun";
    tools.du = folder / "du";
  }
  void TearDown() override { common::HelperLog::setSink(previousSink_); }

  void script(const std::string& path, const std::string& body) const {
    testing::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }
  // An xcrun that prints the listing only when asked for it exactly.
  void listing(const std::string& json) const {
    testing::writeFile(folder / "listing.json", json);
    // Both conditions are needed: a single argument holding the whole text would give the same
    // "$*", but then $# would be 1 instead of 4. Any other call exits with 3.
    script(tools.xcrun, "[ \"$*\" = 'simctl runtime list -j' ] && [ $# -eq 4 ] || exit 3\ncat '" +
                            folder / "listing.json" + "'");
  }
  // Returns the lines logged since the last call and clears them, so each check sees only its own
  // step. It also fails the test if a record has another category or a level other than Error.
  std::vector<std::string> errorLines() const {
    std::vector<std::string> lines;
    for (const auto& record : log_->records()) {
      EXPECT_EQ(record.category, "service");
      EXPECT_EQ(record.level, platform::LogLevel::Error);
      lines.push_back(record.text);
    }
    log_->clear();
    return lines;
  }
  // Gives one key with its object but no outer braces, so that callers can join several with
  // commas. Text passed as extra has to start with its own comma.
  static std::string entry(const std::string& identifier, std::int64_t size, const std::string& extra = "") {
    return "\"" + identifier + "\":{\"identifier\":\"" + identifier +
           "\",\"platformIdentifier\":\"com.apple.platform.iphonesimulator\",\"version\":\"17.4\","
           "\"build\":\"21E213\",\"sizeBytes\":" +
           std::to_string(size) + ",\"deletable\":true" + extra + "}";
  }

  ScratchDir folder;
  platform::ToolPaths tools;
  std::shared_ptr<platform::CapturingLogSink> log_ = std::make_shared<platform::CapturingLogSink>();
  std::shared_ptr<platform::LogSink> previousSink_;
};

TEST_F(SimulatorRuntimes, ListingEntriesBecomeImagesLargestFirst) {
  listing(R"({
    "k1": {"identifier":"A","platformIdentifier":"com.apple.platform.watchsimulator","version":"10.4",
           "build":"21T213","sizeBytes":5,"deletable":false,"lastUsedAt":"2024-05-06T07:08:09Z",
           "path":"/images/a.dmg","mountPath":"/mnt/a","state":"Ready"},
    "k2": {"identifier":"B","platformIdentifier":"com.example.platform.futuresimulator","version":"1.0",
           "build":"1A1","sizeBytes":9,"deletable":true,"lastUsedAt":"2024-05-06T07:08:09.123Z",
           "path":null},
    "k3": {"identifier":"C","platformIdentifier":"com.apple.platform.xrsimulator","version":"1.1",
           "build":"21O5","sizeBytes":5.0,"deletable":true,"lastUsedAt":"2024-05-06T09:08:09+02:00"}
  })");
  // Covers the lenient side of decoding: an unknown platform identifier is kept as it is, 5.0
  // passes as a whole number, and a null path reads like an absent one. A time with fractional
  // seconds leaves lastUsedAt empty without failing the entry.
  const auto images = Scanner::scan(tools);
  ASSERT_TRUE(images);
  ASSERT_EQ(images->size(), 3u);
  EXPECT_EQ((*images)[0], (SimulatorRuntimeImage{"B", "com.example.platform.futuresimulator", "1.0", "1A1", 9, true,
                                                 std::nullopt, std::nullopt, std::nullopt}));
  // The two 5-byte images follow in either order.
  const auto& a = (*images)[1].identifier == "A" ? (*images)[1] : (*images)[2];
  const auto& c = (*images)[1].identifier == "A" ? (*images)[2] : (*images)[1];
  EXPECT_EQ(a, (SimulatorRuntimeImage{"A", "watchOS", "10.4", "21T213", 5, false, 1714979289, "/images/a.dmg",
                                      "/mnt/a"}));
  EXPECT_EQ(c.identifier, "C");
  EXPECT_EQ(c.platform, "visionOS");
  // 09:08:09+02:00 is the same moment as A's 07:08:09Z, so both give the same number of seconds.
  EXPECT_EQ(c.lastUsedAt, 1714979289);
  EXPECT_TRUE(errorLines().empty());

  // An empty listing is a success with no images, unlike a failure, which gives no list at all.
  listing("{}");
  EXPECT_EQ(Scanner::scan(tools), std::vector<SimulatorRuntimeImage>{});
}

TEST_F(SimulatorRuntimes, ADocumentWithOneBadEntryFailsAsAWholeWithTheDecodeLine) {
  // Valid by itself and placed before the bad entry in two of the documents, to show that good
  // entries are not rescued from a bad document.
  const std::string good = entry("G", 1);
  const std::vector<std::string> bad = {
      "{" + good + ",\"x\":{\"identifier\":\"X\",\"platformIdentifier\":\"p\",\"version\":\"1\",\"build\":\"b\","
                   "\"deletable\":true}}",                           // no sizeBytes
      "{" + good + "," + entry("X", 1).replace(entry("X", 1).find("true"), 4, "\"true\"") + "}",  // flag as text
      "{" + entry("X", 1, ",\"mountPath\":7") + "}",                 // optional key of the wrong type
      "{" + entry("X", 1).replace(entry("X", 1).find("1,"), 1, "1.5") + "}",  // not a whole number
      "{\"x\":[]}",
      "[]",
      "not json",
  };
  for (const auto& document : bad) {
    listing(document);
    EXPECT_FALSE(Scanner::scan(tools)) << document;
    const auto lines = errorLines();
    ASSERT_EQ(lines.size(), 1u) << document;
    EXPECT_TRUE(lines[0].starts_with("SimulatorRuntimeImageScanner: JSON decode failed \u2014 ")) << lines[0];
    // The preview stops at 500 bytes, but all these documents are shorter and appear whole.
    EXPECT_TRUE(lines[0].ends_with(". Output preview: " + document.substr(0, 500))) << lines[0];
  }
}

TEST_F(SimulatorRuntimes, APreviewCutInsideACharacterGivesTheByteCount) {
  // The 500th byte is the first half of "é".
  const std::string output = std::string(499, 'x') + "\u00e9 and more";
  // The log gives the size of the whole output, 499 + 2 + 9 = 510 bytes, and not the 500 of the
  // preview.
  listing(output);
  EXPECT_FALSE(Scanner::scan(tools));
  const auto lines = errorLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(". Output preview: <non-utf8, " + std::to_string(output.size()) + " bytes>"))
      << lines[0];
}

TEST_F(SimulatorRuntimes, ToolFailuresGiveNoListAndOneLogLine) {
  // The log line takes the tool's error output with the blanks and line breaks around it removed.
  script(tools.xcrun, "echo '  no developer tools \n' >&2; exit 2");
  EXPECT_FALSE(Scanner::scan(tools));
  EXPECT_EQ(errorLines(), std::vector<std::string>{
                              "SimulatorRuntimeImageScanner: xcrun simctl runtime list -j exited 2 \u2014 no developer tools"});

  // exec puts sleep in the shell's place, so the signal sent at the time limit reaches the
  // sleeping process itself and no child is left behind. The status logged is then the signal
  // number, 15 for SIGTERM.
  script(tools.xcrun, "exec sleep 30");
  EXPECT_FALSE(Scanner::runXcrun(tools, {"simctl", "runtime", "list", "-j"}, 0.2));
  EXPECT_EQ(errorLines(), std::vector<std::string>{"SimulatorRuntimeImageScanner: xcrun simctl runtime list -j exited 15 \u2014 "});

  tools.xcrun = folder / "missing-xcrun";
  EXPECT_FALSE(Scanner::scan(tools));
  const auto lines = errorLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("SimulatorRuntimeImageScanner: launch failed for xcrun simctl runtime list -j \u2014 "))
      << lines[0];
  // The reason after the dash comes from the system and is not pinned down; it just must not be
  // empty.
  EXPECT_GT(lines[0].size(), std::string("SimulatorRuntimeImageScanner: launch failed for xcrun simctl runtime list -j \u2014 ").size());
}

TEST_F(SimulatorRuntimes, DeletionRefusesAnythingButAUuidBeforeStartingTheTool) {
  const std::string marker = folder / "started";
  // Any start of the tool leaves this file with its arguments, so its absence after the loop shows
  // that not one of the refused identifiers got as far as a process.
  script(tools.xcrun, "echo \"$@\" > '" + marker + "'");
  // After the empty string and a plain word, each value misses the 8-4-4-4-12 form in one way: no
  // hyphens, a last group of 11 digits, a G that is no hex digit, an underscore for a hyphen, a
  // leading space.
  for (const std::string identifier : {"", "word", "0A1B2C3D4E5F60718293A4B5C6D7E8F9", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F",
                                       "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG", "0A1B2C3D_4E5F-6071-8293-A4B5C6D7E8F9",
                                       " 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"}) {
    EXPECT_EQ(Scanner::deleteRuntime(tools, identifier), "Invalid simulator runtime identifier") << identifier;
    EXPECT_FALSE(Scanner::isUUID(identifier)) << identifier;
  }
  EXPECT_FALSE(exists(marker));

  EXPECT_EQ(Scanner::deleteRuntime(tools, kUuid), std::nullopt);
  EXPECT_EQ(readFile(marker), std::string("simctl runtime delete ") + kUuid + "\n");
  // Lower case is accepted and handed to the tool unchanged, not turned into upper case.
  const std::string lower = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
  EXPECT_EQ(Scanner::deleteRuntime(tools, lower), std::nullopt);
  EXPECT_EQ(readFile(marker), "simctl runtime delete " + lower + "\n");
}

TEST_F(SimulatorRuntimes, DeletionFailuresComeBackAsText) {
  // Trimmed error output is preferred as the text. Without any, or when it is not valid UTF-8 as
  // with the lone byte 377 (octal), the exit status is reported; ordinary output is ignored.
  const struct {
    std::string body;
    std::string text;
  } cases[] = {
      {"exit 1", "simctl exited with status 1"},
      {"echo 'lots of output'; exit 4", "simctl exited with status 4"},
      {"printf '\\n  Runtime is in use.\\n\\n' >&2; exit 1", "Runtime is in use."},
      {"printf '\\377' >&2; exit 2", "simctl exited with status 2"},
  };
  for (const auto& c : cases) {
    script(tools.xcrun, c.body);
    EXPECT_EQ(Scanner::deleteRuntime(tools, kUuid), c.text) << c.body;
  }
  tools.xcrun = folder / "missing-xcrun";
  const auto text = Scanner::deleteRuntime(tools, kUuid);
  ASSERT_TRUE(text);
  // A tool that cannot be started must also give a text, since an empty optional is how deletion
  // reports success.
  EXPECT_FALSE(text->empty());
  EXPECT_TRUE(errorLines().empty());  // deletion logs nothing
}

TEST_F(SimulatorRuntimes, DuOutputIsReadAsKilobytes) {
  // The number before the first tab that follows it is multiplied by 1024, so 12 gives 12288.
  // Blanks, tabs and one plus sign may come before it. Output that cannot be read, including a
  // number too big for 64 bits, gives 0 bytes and one log line with the exit status; an empty
  // loggedStatus means no line is expected.
  const struct {
    std::string body;
    std::int64_t bytes;
    std::optional<int> loggedStatus;
  } cases[] = {
      {"printf '12\\t%s\\n' \"$2\"", 12288, {}},
      {"printf ' 7 \\t/p\\n'", 7168, {}},
      {"printf '\\t\\t+3\\t/p'", 3072, {}},
      {"printf '12\\t/p\\n'; echo 'du: cannot read' >&2; exit 1", 12288, {}},  // a partial total counts
      {"printf '12\\n'", 0, 0},                                                   // line breaks are not trimmed
      {"exit 1", 0, 1},
      {"printf 'abc\\t/p'", 0, 0},
      {"printf '+-3\\t/p'", 0, 0},
      {"printf '99999999999999999999\\t/p'", 0, 0},
      {"printf '\\377\\t/p'", 0, 0},
  };
  // The blank in the name makes sure the path reaches du as one argument; if it were split, the
  // script would exit with 9.
  const std::string measured = folder / "measured folder";
  for (const auto& c : cases) {
    script(tools.du, "[ \"$1\" = -sk ] && [ \"$2\" = '" + measured + "' ] || exit 9\n" + c.body);
    EXPECT_EQ(duSizeInBytes(tools, measured), c.bytes) << c.body;
    std::vector<std::string> expected;
    if (c.loggedStatus)
      expected.push_back("duSizeInBytes: unparsable du output for " + measured + ", status=" +
                         std::to_string(*c.loggedStatus));
    EXPECT_EQ(errorLines(), expected) << c.body;
  }

  tools.du = folder / "missing-du";
  // A failed launch also measures as 0 but logs its own message, with a reason in place of a
  // status.
  EXPECT_EQ(duSizeInBytes(tools, measured), 0);
  const auto lines = errorLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("duSizeInBytes: launch failed for " + measured + " \u2014 ")) << lines[0];
}

TEST_F(SimulatorRuntimes, TheSystemDuMeasuresARealFolder) {
  if (!exists("/usr/bin/du")) GTEST_SKIP() << "no /usr/bin/du";
  testing::writeFile(folder / "tree/data", std::string(256 * 1024, 'x'));
  // A lower bound, since du counts disk blocks and adds those of the folders to the 256 KiB of the
  // file.
  EXPECT_GE(duSizeInBytes(platform::ToolPaths{}, folder / "tree"), 256 * 1024);
}

// Adds the service on top of the fake tools, with the remaining environment taken from the system.
class SimulatorRuntimeScan : public SimulatorRuntimes {
 protected:
  SimulatorRuntimeService& service() {
    environment.tools = tools;
    // Built on the first call and reused afterwards, so a test has to set its tool paths before it
    // first calls service().
    if (!service_) service_ = std::make_unique<SimulatorRuntimeService>(environment);
    return *service_;
  }
  SimulatorRuntimeService::Environment environment = SimulatorRuntimeService::Environment::system();
  std::unique_ptr<SimulatorRuntimeService> service_;
};

TEST_F(SimulatorRuntimeScan, MeasuresMountedImagesAndKeepsTheToolsOrder) {
  // A: du fails, keeps 100. B: measured 200 but stays after A. C: no mount,
  // never measured. D: measured 0, keeps 10.
  listing("{" + entry("A", 100, ",\"mountPath\":\"" + folder / "mnt/a" + "\",\"lastUsedAt\":\"2024-05-01T09:30:00Z\"") +
          "," + entry("B", 50, ",\"mountPath\":\"" + folder / "mnt/b" + "\",\"path\":\"/img/b.dmg\"") + "," +
          entry("C", 20) + "," + entry("D", 10, ",\"mountPath\":\"" + folder / "mnt/d" + "\"") + "}");
  // Each run of du adds its path to a file, which later shows what was measured. The case then
  // picks the answer by the end of the path: A fails without output, B prints 200 and D prints 0.
  script(tools.du, "echo \"$2\" >> '" + folder / "measured" + "'\ncase \"$2\" in\n"
                   "  */mnt/a) exit 1;;\n  */mnt/b) printf '200\\t%s\\n' \"$2\";;\n"
                   "  */mnt/d) printf '0\\t%s\\n' \"$2\";;\nesac");
  const auto records = service().scanSimulatorRuntimes();
  ASSERT_EQ(records.size(), 4u);
  std::vector<std::pair<std::string, std::int64_t>> sizes;
  for (const auto& record : records) sizes.emplace_back(record.identifier, record.sizeBytes);
  // B's 200 KB are 204800 bytes, far above A's 100, yet B stays second: the order follows the
  // listed sizes and is not sorted again after measuring.
  EXPECT_EQ(sizes, (std::vector<std::pair<std::string, std::int64_t>>{
                       {"A", 100}, {"B", 200 * 1024}, {"C", 20}, {"D", 10}}));
  // The time was decoded to seconds and comes back here as text in UTC.
  EXPECT_EQ(records[0].lastUsedAt, "2024-05-01T09:30:00Z");
  EXPECT_EQ(records[1].lastUsedAt, std::nullopt);
  EXPECT_EQ(records[1].imagePath, "/img/b.dmg");
  EXPECT_EQ(records[1].platform, "iOS");

  auto measured = readFile(folder / "measured");
  EXPECT_EQ(measured.find("/mnt/c"), std::string::npos);
  // One line each for A, B and D, so no folder was measured twice.
  EXPECT_EQ(std::count(measured.begin(), measured.end(), '\n'), 3);
}

TEST_F(SimulatorRuntimeScan, MeasurementsRunAtTheSameTime) {
  // Each du waits for the other to have started: one after the other, the
  // first would give up and the size would stay the listed one.
  listing("{" + entry("A", 1, ",\"mountPath\":\"" + folder / "a" + "\"") + "," +
          entry("B", 2, ",\"mountPath\":\"" + folder / "b" + "\"") + "}");
  script(tools.du, "touch \"$2.started\"\nother=a; [ \"${2##*/}\" = a ] && other=b\n"
                   "for i in $(seq 100); do [ -e \"" + folder.path() + "/$other.started\" ] && { printf '5\\t/p'; exit 0; }; "
                   "sleep 0.1; done; exit 1");
  const auto records = service().scanSimulatorRuntimes();
  ASSERT_EQ(records.size(), 2u);
  // 5120 bytes can only come from du, as the listed sizes are 1 and 2.
  EXPECT_EQ(records[0].sizeBytes, 5 * 1024);
  EXPECT_EQ(records[1].sizeBytes, 5 * 1024);
}

TEST_F(SimulatorRuntimeScan, AToolThatCannotListGivesAnEmptyScan) {
  tools.xcrun = folder / "missing-xcrun";
  // Leaves a trace if du is started at all, so the last check can tell that nothing was measured
  // without a listing.
  script(tools.du, "touch '" + folder / "du-ran" + "'");
  EXPECT_TRUE(service().scanSimulatorRuntimes().empty());
  EXPECT_FALSE(exists(folder / "du-ran"));
}

}  // namespace
}  // namespace corvane::service
