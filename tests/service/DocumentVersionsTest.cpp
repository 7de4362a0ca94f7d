// Document versions with a fake search tool (a real child process) and a
// store whose versions are real files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/runtime/Log.h"
#include "service/DocumentVersionScanner.h"
#include "service/ServiceTestFiles.h"
#include "common/HelperLog.h"

namespace corvane::service {
namespace {

using testing::ScratchDir;

// Runs DocumentVersionScanner's findFiles, scan and deleteVersion against a shell script in place
// of the search tool and a map-backed store whose versions are files in a scratch folder. A test
// first calls search() to write the script and its answers, makes version files with version() and
// lists them in store.versions. It then checks the returned values against the captured log, the
// store's removal record and the files left on disk. The log sink is shared static state, so the
// fixture swaps it in for each test and puts the old one back.
bool exists(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

// Versions listed per document; removing one unlinks its file.
class FileVersionStore final : public platform::DocumentVersionStore {
 public:
  // None and an empty list are different answers: deleteVersion reports an error for a document
  // without an entry, while scan adds nothing in either case.
  std::optional<std::vector<platform::StoredDocumentVersion>> otherVersions(
      const std::string& documentPath) const override {
    const auto it = versions.find(documentPath);
    if (it == versions.end()) return std::nullopt;
    return it->second;
  }
  platform::Status remove(const std::string& documentPath,
                          const platform::StoredDocumentVersion& version) const override {
    // Recorded before the unlink, so a refused removal shows up too, and an empty record proves
    // that the scanner never asked.
    removed.push_back(version.path);
    // On failure the list keeps its entry; only a version whose file is really gone is dropped
    // below.
    if (::unlink(version.path.c_str()) != 0) return platform::fileWriteError(errno, version.path);
    auto& list = versions.at(documentPath);
    std::erase_if(list, [&](const auto& v) { return v.path == version.path; });
    return {};
  }

  // Mutable because the store interface makes remove() const, yet a removal has to shorten the
  // list and be recorded.
  mutable std::map<std::string, std::vector<platform::StoredDocumentVersion>> versions;
  mutable std::vector<std::string> removed;
};

class DocumentVersions : public ::testing::Test {
 protected:
  // Only the tool's path is set here. No file exists at it until search() writes one, so a test
  // that scans must call search() first unless it wants the launch to fail.
  void SetUp() override {
    previousSink_ = common::HelperLog::setSink(log_);
    tools.mdfind = folder / "mdfind";
  }
  void TearDown() override { common::HelperLog::setSink(previousSink_); }

  // A search tool that answers per extension, and only to the exact query.
  void search(const std::string& sketchOutput, const std::string& numbersOutput) const {
    testing::writeFile(folder / "sketch.out", sketchOutput);
    testing::writeFile(folder / "numbers.out", numbersOutput);
    // The script checks its arguments strictly: a wrong count, flag or folder exits 9 and an
    // unknown query exits 8, both without output. The answers are read from files with cat, so odd
    // bytes in them need no shell quoting. The line on stderr must not turn up among the paths.
    const std::string body =
        "#!/bin/sh\n[ $# -eq 3 ] && [ \"$1\" = -onlyin ] && [ \"$2\" = '" + home + "' ] || exit 9\n"
        "case \"$3\" in\n"
        "  \"kMDItemFSName == '*.sketch'\") cat '" + folder / "sketch.out" + "';;\n"
        "  \"kMDItemFSName == '*.numbers'\") cat '" + folder / "numbers.out" + "';;\n"
        "  *) exit 8;;\nesac\necho 'noise' >&2\n";
    testing::writeFile(tools.mdfind, body);
    ::chmod(tools.mdfind.c_str(), 0755);
  }
  // The byte count is what scan should report as the snapshot's size. Names must differ within a
  // test, or two versions would share one file.
  std::string version(const std::string& name, std::size_t bytes) const {
    const std::string path = folder / ("versions/" + name);
    testing::writeFile(path, std::string(bytes, 'v'));
    return path;
  }

  // Declared before home, whose initializer uses it; members are initialized in declaration order.
  ScratchDir folder;
  // The space shows that the folder reaches the tool as one argument.
  std::string home = folder / "home dir";
  platform::ToolPaths tools;
  FileVersionStore store;
  std::shared_ptr<platform::CapturingLogSink> log_ = std::make_shared<platform::CapturingLogSink>();
  std::shared_ptr<platform::LogSink> previousSink_;
};

TEST_F(DocumentVersions, SearchOutputBecomesPathsAsTheyStand) {
  search("/h/a.sketch\n\n/h/with space.sketch\r\n/h/last.sketch", "");
  // Output is split at newlines only: the blank line is dropped, the carriage return and the space
  // stay part of their paths, and the last path counts without a closing newline.
  EXPECT_EQ(DocumentVersionScanner::findFiles(tools, "sketch", home),
            (std::vector<std::string>{"/h/a.sketch", "/h/with space.sketch\r", "/h/last.sketch"}));
  EXPECT_TRUE(DocumentVersionScanner::findFiles(tools, "numbers", home).empty());
  EXPECT_TRUE(DocumentVersionScanner::findFiles(tools, "pages", home).empty());  // the tool fails: its output counts

  // The byte \377 cannot occur in UTF-8, and it costs the whole output, including the well-formed
  // second path.
  search("/h/\377.sketch\n/h/b.sketch\n", "");
  EXPECT_TRUE(DocumentVersionScanner::findFiles(tools, "sketch", home).empty());
  // Neither a failing exit status nor unreadable output is logged, unlike a tool that cannot
  // start.
  EXPECT_TRUE(log_->records().empty());
}

TEST_F(DocumentVersions, ASearchToolThatCannotStartIsLoggedPerExtension) {
  tools.mdfind = folder / "missing-mdfind";
  EXPECT_TRUE(DocumentVersionScanner::scan(tools, store, home).empty());
  const auto records = log_->records();
  // Two records, sketch before numbers: the first failed launch does not stop the search for the
  // next extension.
  ASSERT_EQ(records.size(), 2u);
  const std::string sketch = "DocumentVersionScanner: mdfind launch failed for .sketch \u2014 ";
  const std::string numbers = "DocumentVersionScanner: mdfind launch failed for .numbers \u2014 ";
  // The size check demands some reason after the dash without fixing its wording.
  EXPECT_TRUE(records[0].text.starts_with(sketch) && records[0].text.size() > sketch.size()) << records[0].text;
  EXPECT_TRUE(records[1].text.starts_with(numbers)) << records[1].text;
  for (const auto& record : records) {
    EXPECT_EQ(record.level, platform::LogLevel::Error);
    EXPECT_EQ(record.category, "service");
  }
}

TEST_F(DocumentVersions, ScanListsEveryReadableVersionApplicationByApplication) {
  search("/docs/Plan.sketch\n/docs/NoList.sketch\n/docs/Empty.sketch\n", "/docs/Budget.numbers\n");
  const auto first = version("plan-1", 10), second = version("plan-2", 20), budget = version("budget-1", 5);
  // No file was written for the middle version, so it is skipped and the one after it is still
  // listed. NoList.sketch has no entry in the store at all.
  store.versions["/docs/Plan.sketch"] = {{first, 1714555800}, {folder / "versions/gone", 1}, {second, std::nullopt}};
  store.versions["/docs/Empty.sketch"] = {};
  store.versions["/docs/Budget.numbers"] = {{budget, 0}};

  const auto snapshots = DocumentVersionScanner::scan(tools, store, home);
  // Four versions are listed and one has no file, which leaves three; the documents with no list
  // or an empty one add none.
  ASSERT_EQ(snapshots.size(), 3u);
  const auto expect = [](const records::DocumentVersionSnapshotIPC& s, const std::string& app, const std::string& doc,
                         const std::string& name, const std::string& versionPath, std::int64_t size,
                         std::optional<std::string> date) {
    EXPECT_EQ(s.appName, app);
    EXPECT_EQ(s.documentPath, doc);
    EXPECT_EQ(s.documentName, name);
    EXPECT_EQ(s.versionPath, versionPath);
    EXPECT_EQ(s.size, size);
    EXPECT_EQ(s.dateString, date);
  };
  expect(snapshots[0], "Sketch", "/docs/Plan.sketch", "Plan.sketch", first, 10, "2024-05-01T09:30:00Z");
  expect(snapshots[1], "Sketch", "/docs/Plan.sketch", "Plan.sketch", second, 20, std::nullopt);
  // A time of 0 is a real date, the epoch, and must not be taken for a missing one as in the
  // snapshot before.
  expect(snapshots[2], "Numbers", "/docs/Budget.numbers", "Budget.numbers", budget, 5, "1970-01-01T00:00:00Z");
  EXPECT_TRUE(store.removed.empty());
}

TEST_F(DocumentVersions, DeletionRemovesOnlyAStoredVersionOfThatDocument) {
  const auto first = version("plan-1", 10), second = version("plan-2", 20), other = version("other-1", 5);
  store.versions["/docs/Plan.sketch"] = {{first, 1}, {second, 2}};
  store.versions["/docs/Other.sketch"] = {{other, 3}};

  // Another document's version, or a path the document does not have.
  EXPECT_EQ(DocumentVersionScanner::deleteVersion(store, "/docs/Plan.sketch", other), std::nullopt);
  // Paths are compared as exact strings, so a trailing slash is enough to miss. The result is none
  // here just as after a successful removal, which is why the store's record and the files are
  // checked as well.
  EXPECT_EQ(DocumentVersionScanner::deleteVersion(store, "/docs/Plan.sketch", first + "/"), std::nullopt);
  EXPECT_TRUE(store.removed.empty());
  EXPECT_TRUE(exists(other));

  EXPECT_EQ(DocumentVersionScanner::deleteVersion(store, "/docs/Plan.sketch", second), std::nullopt);
  EXPECT_FALSE(exists(second));
  EXPECT_TRUE(exists(first));
  EXPECT_EQ(store.removed, std::vector<std::string>{second});

  // Only a document without a version list gives this error text; an unlisted version of a known
  // document does not.
  EXPECT_EQ(DocumentVersionScanner::deleteVersion(store, "/docs/Unknown.sketch", first),
            "NSFileVersion.otherVersionsOfItem returned nil");
  EXPECT_TRUE(exists(first));

  // A removal that fails gives the store's description.
  ASSERT_EQ(::unlink(first.c_str()), 0);
  // The file was unlinked behind the store's back but is still listed, so the scanner finds the
  // version, the store's unlink fails with ENOENT, and that description comes back.
  const auto failure = DocumentVersionScanner::deleteVersion(store, "/docs/Plan.sketch", first);
  EXPECT_EQ(failure, platform::fileWriteError(ENOENT, first).description);
}

TEST_F(DocumentVersions, ThisSystemKeepsNoVersionLists) {
  const auto& system = platform::systemDocumentVersionStore();
  const auto kept = version("kept", 3);
  EXPECT_EQ(system.otherVersions(kept), std::nullopt);
  // With no list to match against, deletion stops before touching the path, even though the file
  // exists.
  EXPECT_EQ(DocumentVersionScanner::deleteVersion(system, kept, kept), "NSFileVersion.otherVersionsOfItem returned nil");
  EXPECT_TRUE(exists(kept));
}

}  // namespace
}  // namespace corvane::service
