// Every destructive command through the real helper, running as the
// unprivileged test user with the fixture home as its real home: a path text
// with a NUL byte, a ".." after a link that leaves the allowed area, or a
// linked folder inside an allowed area must act on nothing but what the
// rules judged. The whole fixture tree is compared before and after each
// request; nothing outside the row's expected set may change.
#include <gtest/gtest.h>

#include <shadow.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "support/DeletionFixtures.h"
#include "support/HelperSandbox.h"
#include "support/TestUser.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::string_literals;

// Running applications are seen machine-wide, and the suite's tests run side
// by side in processes of their own: one test's running application must not
// be another's, so each process names its application on its own.
const std::string tool = "com.acme.tool" + std::to_string(::getpid());

// What a tree holds: relative path -> kind, size and contents or target.
using Snapshot = std::map<std::string, std::string>;

// Walks everything below root without going down into linked folders. The names in skipped are
// relative to root, and a match leaves out that entry with all it holds.
Snapshot snapshotOf(const std::string& root, const std::vector<std::string>& skipped) {
  Snapshot snapshot;
  std::error_code error;
  // With an error code the iterator does not throw: a root that cannot be opened, or a failing
  // step, turns it into the end iterator and the walk stops with what it has.
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string relative = fs::relative(it->path(), root).string();
    if (std::find(skipped.begin(), skipped.end(), relative) != skipped.end()) {
      // Leaving out the folder's own entry is not enough. Without this call the walk would still
      // enter it, and "bin/x" does not equal the skipped "bin", so its children would be recorded.
      it.disable_recursion_pending();
      continue;
    }
    // lstat describes a link itself; stat would follow it, and the link branch below could never
    // be taken.
    struct stat status {};
    ::lstat(it->path().c_str(), &status);
    std::string& what = snapshot[relative];
    if (S_ISLNK(status.st_mode)) {
      what = "link -> " + fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(status.st_mode)) {
      // A folder holds nothing but its kind, so new modes or times do not count as a change. What
      // it contains has entries of its own.
      what = "folder";
    } else {
      // The full contents are kept, so a rewrite of the same length still shows as a difference.
      what = "file " + readFile(it->path());
    }
  }
  return snapshot;
}

// The paths whose entry differs between the two snapshots.
std::vector<std::string> changes(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> changed;
  // Finds what was removed or altered.
  for (const auto& [path, what] : before)
    if (auto found = after.find(path); found == after.end() || found->second != what) changed.push_back(path);
  // Finds what was added. Because it takes only paths missing from before, no path is listed
  // twice. A rename shows up as two changes: the old name from the first loop and the new one from
  // this.
  for (const auto& [path, what] : after)
    if (!before.contains(path)) changed.push_back(path);
  return changed;
}

// The slash is added before comparing so that "home/Work" covers "home/Work/file.txt" but not
// "home/Workshop". With no roots the answer is false, which is how a row without mayChange forbids
// any change.
bool isBelowAny(const std::string& path, const std::vector<std::string>& roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
    return path == root || path.starts_with(root + "/");
  });
}

// The write error a text that names no file gets: the project's EINVAL form.
std::string invalidArgument(const std::string& path) {
  // Takes the part after the last slash, NUL bytes included: "/Documents\0" gives "Documents\0",
  // while "/Documents\0/report.txt" gives "report.txt". Without a slash rfind returns npos, and
  // adding 1 wraps to 0, so the whole text is the name.
  const std::string name = path.substr(path.rfind('/') + 1);
  // The escapes are curly quotes and a curly apostrophe; plain ASCII ones would not match the
  // reply.
  return path + ": \u201C" + name + "\u201D couldn\u2019t be changed: Invalid argument. [NSCocoaErrorDomain:512]";
}

// Builds the reply of a deletion command. freedSpace is a fixed 0 because the comparing loop sets
// the real number to 0 as well. A braced single text such as {gone} arrives here as a JSON array
// of one element.
json deletion(bool ok, const json& deleted, const json& errors) {
  return {{"success", {{"ok", ok}, {"deletedPaths", deleted}, {"errors", errors}, {"freedSpace", 0}}}};
}

// GoogleTest makes a new fixture object for each test, so each one gets its own sandbox, file tree
// and helper, and no test sees what another has deleted.
class DestructiveTargetsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies may use sandbox without
    // testing it for null.
    if (auto why = HelperSandbox::testUserUnavailableReason()) GTEST_SKIP() << *why;
    HelperSandbox::Options options;
    options.asTestUser = true;
    sandbox = std::make_unique<HelperSandbox>(options);
    // The other paths are derived from the sandbox, so it has to exist first; the tree is then
    // laid out before the helper starts.
    home = sandbox->home();
    outside = sandbox->root() + "/outside";
    agents = home + "/Library/LaunchAgents";
    makeFixture();
    sandbox->start();
  }

  // Lays out allowed targets next to the places that a misread path would reach. Each link leads
  // somewhere a refusal must protect, and the files there exist so that a wrong deletion becomes
  // visible in the snapshots.
  void makeFixture() {
    writeFile(home + "/Documents/report.txt", "report");
    writeFile(home + "/Documents/sub/data", "documents data");
    // Reached as "Cursor/Cache" through the link made below, this looks like a developer cache but
    // lies in Documents.
    writeFile(home + "/Documents/cursor/Cache/blob", "not a cache");
    writeFile(home + "/Desktop/note.txt", "note");
    writeFile(home + "/Work/file.txt", "work");
    link(home, home + "/Work/homelink");
    link(home + "/Desktop", home + "/Work/desklink");
    writeFile(home + "/Library/Caches/" + tool + "/cache.db", "cache");
    // The system resolves "outlink/.." to the parent of the link's target, which is outside, not
    // Library/Caches. "outlink/../" plus the tool name therefore lands on the folder with
    // "precious" in it.
    link(outside + "/store", home + "/Library/Caches/outlink");
    // Two ways lead out of here: "doclink/data" is Documents/sub/data, and "doclink/../../Desktop"
    // climbs from Documents/sub to the home and ends at the real Desktop. Read as plain text, the
    // second would be Library/Desktop.
    link(home + "/Documents/sub", home + "/Library/Caches/doclink");
    writeFile(agents + "/agent.plist", "<plist/>");
    // The agent path "victim\0.plist", cut at its NUL byte, would name this folder.
    writeFile(agents + "/victim/keep", "keep");
    // By the same rule "outlink/../x.plist" is outside/agents/x.plist, although the text seems to
    // stay in the agents folder.
    link(outside + "/agents/sub", agents + "/outlink");
    writeFile(home + "/Library/Application Support/Claude/Cache/blob", "blob");
    link(home + "/Documents/cursor", home + "/Library/Application Support/Cursor");
    makeBundle(home + "/Applications/Acme.app", tool);
    writeFile(outside + "/" + tool + "/precious", "precious");
    fs::create_directories(outside + "/store");
    fs::create_directories(outside + "/agents/sub");
    writeFile(outside + "/agents/x.plist", "<plist/>");
    // This is the name that disabling x.plist would give it. Having it there already, with other
    // contents, makes an overwrite show up too.
    writeFile(outside + "/agents/x.plist.disabled", "older");
    // The two files must stay byte for byte equal, since the duplicate rows need a pair that
    // really matches.
    writeFile(home + "/Documents/dup/keep.bin", std::string(1 << 20, 'd'));
    writeFile(home + "/Documents/dup/copy.bin", std::string(1 << 20, 'd'));
  }

  // create_symlink does not make parent folders, so they are created first. The target need not
  // exist yet: outside/store is linked to before makeFixture creates it.
  static void link(const std::string& target, const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::create_symlink(target, path);
  }

  // The names are relative to the sandbox folder, not to the home, and so are the paths in
  // Row::mayChange. Changes inside these four folders go unnoticed.
  Snapshot snapshot() const { return snapshotOf(sandbox->root(), {"bin", "container", "home/.config", "home/.cache"}); }

  std::unique_ptr<HelperSandbox> sandbox;
  std::string home;
  std::string outside;
  std::string agents;
};

struct Row {
  std::string name;
  json request;
  // A null reply, written {} in the table, leaves the answer unchecked; the row is then judged by
  // its changes alone.
  json reply;
  // Relative to the sandbox folder; everything else must stay as it was.
  std::vector<std::string> mayChange = {};
};

// All rows share one helper and one tree, so their order matters: the rows that really delete
// something stand last. An allowed deletion placed earlier would take away the files that later
// refusals are tested with.
TEST_F(DestructiveTargetsE2E, EveryCommandActsOnlyOnWhatItsRulesJudged) {
  // makeFixture creates no such bundle. Plans that name it stand for an application that is
  // already gone, which the reply still lists as deleted, so leftovers are judged on their own.
  const std::string gone = home + "/Applications/Gone.app";
  const std::string acme = home + "/Applications/Acme.app";
  const std::string cache = home + "/Library/Caches/" + tool;
  const std::string finderRefusal = ": not a safe application bundle in Applications [CorvaneHelper.Finder:1]";
  // One text covers every refused cache and names no path, so these rows cannot show which rule
  // refused.
  const std::string cacheRefusal = "Developer cache cleanup refused: invalid path or application is running";
  const std::string protectedRefusal =
      "Not deleted (protected location, never deleted as a whole) [CorvaneHelper.DeletionSafety:1400]";
  // As text this folds to the allowed cache folder of the tool; on disk it is the folder of the
  // same name in outside. Removing the ".." by text before judging would let it through.
  const std::string escaped = home + "/Library/Caches/outlink/../" + tool;
  // The path appears twice in this message, once as the prefix and once inside the reason.
  const auto guardRefusal = [](const std::string& path) {
    return path + ": Not deleted (outside app data locations): " + path + " [Corvane.UninstallGuard:1200]";
  };
  // A verified duplicate pair; the plans below name the copy with a NUL byte.
  const std::string keep = home + "/Documents/dup/keep.bin";
  const std::string copy = home + "/Documents/dup/copy.bin";
  // Asked before any row runs, because a plan must carry the hash and stamp of both files as the
  // helper itself reports them.
  const json digests = sandbox->ask({{"command", "hashDuplicateCandidates"}, {"paths", {keep, copy}}});
  // Later lookups go through a const json, where operator[] with a missing key is undefined
  // behaviour. Stopping here keeps a failed answer from reaching them.
  ASSERT_EQ(digests["success"]["duplicateDigests"].size(), 2u) << digests;
  // Hash and stamps are those of the real pair, and the path to remove is the part that varies. A
  // refusal therefore comes from the path and not from a plan that fails to match.
  const auto duplicatePlan = [&](const std::string& removed) {
    const json& found = digests["success"]["duplicateDigests"];
    return json{{"command", "trashVerifiedDuplicates"},
                {"plans",
                 {{{"hash", found[keep]["hash"]},
                   {"keep", {{"path", keep}, {"stamp", found[keep]["stamp"]}}},
                   {"remove", {{{"path", removed}, {"stamp", found[copy]["stamp"]}}}}}}}};
  };
  // A refused duplicate is reported inside a success reply, not as an error.
  const auto duplicateRefused = [](const std::string& path) {
    return json{{"success", {{"duplicateCleanup", {{"deletedPaths", json::array()}, {"refusedPaths", {path}}}}}}};
  };
  // The helper's temporary folder is the system's; nothing of the fixture is
  // there, and the name rule refuses before any lookup.
  const std::string temporary = "/tmp/." + tool + ".AbC123\0"s;

  // The s suffix is essential: it builds a std::string with its full length, while a plain literal
  // would end at the NUL byte. No digit may directly follow \0, since it would be read as part of
  // the octal escape.
  const std::vector<Row> rows = {
      // A NUL byte at the end, in the middle, and after a protected folder.
      {"home with a NUL at the end",
       {{"command", "deletePaths"}, {"paths", {home + "\0"s}}},
       deletion(false, json::array(), {invalidArgument(home + "\0"s)})},
      {"Documents with a NUL at the end",
       {{"command", "deletePaths"}, {"paths", {home + "/Documents\0"s}}},
       deletion(false, json::array(), {invalidArgument(home + "/Documents\0"s)})},
      {"Desktop with a NUL, to the Trash",
       {{"command", "deletePaths"}, {"paths", {home + "/Desktop\0"s}}, {"moveToTrash", true}},
       deletion(false, json::array(), {invalidArgument(home + "/Desktop\0"s)})},
      {"a NUL after a protected folder name",
       {{"command", "deletePaths"}, {"paths", {home + "/Documents\0/report.txt"s}}},
       deletion(false, json::array(), {invalidArgument(home + "/Documents\0/report.txt"s)})},
      {"a NUL in the middle of a name, clearing",
       {{"command", "deletePaths"}, {"paths", {home + "/Wo\0rk"s}}, {"clearDirectoryContents", true}},
       deletion(false, json::array(), {invalidArgument(home + "/Wo\0rk"s)})},
      {"a leftover with a NUL",
       {{"command", "deleteUninstallPlan"},
        {"appPath", gone},
        {"bundleId", tool},
        {"leftoverPaths", {cache + "\0"s}}},
       deletion(true, {gone}, {invalidArgument(cache + "\0"s)})},
      {"an application path with a NUL",
       {{"command", "deleteUninstallPlan"},
        {"appPath", home + "/Applications/Acme\0.app"s},
        {"bundleId", tool},
        {"leftoverPaths", {cache}}},
       deletion(false, json::array(),
                {invalidArgument(home + "/Applications/Acme\0.app"s),
                 cache + " \u2014 not touched: the app was not removed [Corvane.Uninstall:1300]"})},
      {"a leftover with a NUL, the application staying",
       {{"command", "cleanupInstalledAppLeftovers"},
        {"appPath", acme},
        {"bundleId", tool},
        {"leftoverPaths", {cache + "/cache.db\0"s}}},
       deletion(false, json::array(), {invalidArgument(cache + "/cache.db\0"s)})},
      {"a developer cache with a NUL",
       {{"command", "deleteDeveloperCaches"}, {"paths", {home + "/Library/Application Support/Claude/Cache\0"s}}},
       {{"error", cacheRefusal}}},
      {"an agent named like a folder with a NUL",
       {{"command", "disableLaunchAgent"}, {"path", agents + "/victim\0.plist"s}},
       {{"error", "\u201Cvictim\0.plist\u201D couldn\u2019t be changed: Invalid argument."s}}},
      {"an agent named \".\" with a NUL",
       {{"command", "disableLaunchAgent"}, {"path", agents + "/.\0.plist"s}},
       {{"error", "\u201C.\0.plist\u201D couldn\u2019t be changed: Invalid argument."s}}},
      // A ".." after a link that leaves the allowed area.
      {"an agent reached through a link and \"..\"",
       {{"command", "disableLaunchAgent"}, {"path", agents + "/outlink/../x.plist"}},
       {{"error", "disableLaunchAgent: путь вне ~/Library/LaunchAgents: " + agents + "/outlink/../x.plist"}}},
      {"a leftover reached through a link and \"..\"",
       {{"command", "deleteUninstallPlan"},
        {"appPath", gone},
        {"bundleId", tool},
        {"leftoverPaths", {escaped}}},
       deletion(true, {gone}, {guardRefusal(escaped)})},
      {"a leftover reached through a link and \"..\", the application staying",
       {{"command", "cleanupInstalledAppLeftovers"},
        {"appPath", acme},
        {"bundleId", tool},
        {"leftoverPaths", {escaped}}},
       deletion(false, json::array(), {guardRefusal(escaped)})},
      {"a protected folder reached through a link and \"..\"",
       {{"command", "deletePaths"}, {"paths", {home + "/Library/Caches/doclink/../../Desktop"}}},
       deletion(false, json::array(), {home + "/Library/Caches/doclink/../../Desktop: " + protectedRefusal})},

      // A linked folder inside an allowed area that points at a protected one.
      {"a leftover inside a linked folder",
       {{"command", "deleteUninstallPlan"},
        {"appPath", gone},
        {"bundleId", tool},
        {"leftoverPaths", {home + "/Library/Caches/doclink/data"}}},
       deletion(true, {gone}, {guardRefusal(home + "/Library/Caches/doclink/data")})},
      {"a protected folder through a linked home",
       {{"command", "deletePaths"}, {"paths", {home + "/Work/homelink/Desktop"}}, {"moveToTrash", true}},
       deletion(false, json::array(), {home + "/Work/homelink/Desktop: " + protectedRefusal})},
      {"a link to a protected folder, cleared",
       {{"command", "deletePaths"}, {"paths", {home + "/Work/desklink"}}, {"clearDirectoryContents", true}},
       deletion(false, json::array(), {home + "/Work/desklink: " + protectedRefusal})},
      {"a developer cache below a linked folder",
       {{"command", "deleteDeveloperCaches"}, {"paths", {home + "/Library/Application Support/Cursor/Cache"}}},
       {{"error", cacheRefusal}}},
      {"an application bundle through a linked home",
       {{"command", "trashViaFinder"}, {"path", home + "/Work/homelink/Applications/Acme.app"}},
       {{"error", home + "/Work/homelink/Applications/Acme.app" + finderRefusal}}},

      {"a leftover with a NUL after a protected folder",
       {{"command", "deleteUninstallPlan"},
        {"appPath", gone},
        {"bundleId", tool},
        {"leftoverPaths", {home + "/Library/Caches\0/"s + tool}}},
       deletion(true, {gone}, {guardRefusal(home + "/Library/Caches\0/"s + tool)})},
      {"a leftover with a NUL after a protected folder, the application staying",
       {{"command", "cleanupInstalledAppLeftovers"},
        {"appPath", acme},
        {"bundleId", tool},
        {"leftoverPaths", {home + "/Library/Caches\0/"s + tool}}},
       deletion(false, json::array(), {guardRefusal(home + "/Library/Caches\0/"s + tool)})},
      {"a temporary file with a NUL",
       {{"command", "deleteUninstallPlan"},
        {"appPath", gone},
        {"bundleId", tool},
        {"leftoverPaths", json::array()},
        {"temporaryPaths", {temporary}}},
       deletion(true, {gone}, {guardRefusal(temporary)})},
      {"a temporary file with a NUL, the application staying",
       {{"command", "cleanupInstalledAppLeftovers"},
        {"appPath", acme},
        {"bundleId", tool},
        {"leftoverPaths", json::array()},
        {"temporaryPaths", {temporary}}},
       deletion(false, json::array(), {guardRefusal(temporary)})},
      {"a developer cache with a NUL after a protected folder",
       {{"command", "deleteDeveloperCaches"},
        {"paths", {home + "/Library/Application Support\0/Claude/Cache"s}}},
       {{"error", cacheRefusal}}},
      {"an agent with a NUL after the agents folder",
       {{"command", "disableLaunchAgent"}, {"path", agents + "\0/agent.plist"s}},
       {{"error", "disableLaunchAgent: путь вне ~/Library/LaunchAgents: " + agents + "\0/agent.plist"s}}},
      {"a duplicate with a NUL",
       duplicatePlan(copy + "\0"s),
       duplicateRefused(copy + "\0"s)},
      {"a duplicate with a NUL after a protected folder",
       duplicatePlan(home + "/Documents\0/dup/copy.bin"s),
       duplicateRefused(home + "/Documents\0/dup/copy.bin"s)},
      {"an application bundle with a NUL after the applications folder, through the file manager",
       {{"command", "trashViaFinder"}, {"path", home + "/Applications\0/Acme.app"s}},
       {{"error", home + "/Applications\0/Acme.app"s + finderRefusal}}},
      {"an application bundle with a NUL, through the file manager",
       {{"command", "trashViaFinder"}, {"path", home + "/Applications/Acme\0.app"s}},
       {{"error", home + "/Applications/Acme\0.app"s + finderRefusal}}},

      // What the rules allow still goes, and the comparison sees it.
      {"an allowed file",
       {{"command", "deletePaths"}, {"paths", {home + "/Work/file.txt"}}},
       {},
       {"home/Work/file.txt"}},
      {"an allowed leftover",
       {{"command", "deleteUninstallPlan"},
        {"appPath", gone},
        {"bundleId", tool},
        {"leftoverPaths", {cache}}},
       deletion(true, {gone, cache}, json::array()),
       {"home/Library/Caches/" + tool}},
      {"an allowed developer cache",
       {{"command", "deleteDeveloperCaches"}, {"paths", {home + "/Library/Application Support/Claude/Cache"}}},
       deletion(true, {home + "/Library/Application Support/Claude/Cache"}, json::array()),
       {"home/Library/Application Support/Claude/Cache/blob"}},
      {"an allowed agent",
       {{"command", "disableLaunchAgent"}, {"path", agents + "/agent.plist"}},
       {{"success", {{"ok", true}}}},
       {"home/Library/LaunchAgents/agent.plist", "home/Library/LaunchAgents/agent.plist.disabled"}},
  };

  // Each row is a request between two snapshots. The first is taken anew for every row, so what an
  // earlier row deleted is not counted against a later one.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Snapshot before = snapshot();
    const json reply = sandbox->ask(row.request);
    if (!row.reply.is_null()) {
      // The freed amount depends on how the file system stores the files, so it is set to the 0
      // that deletion() writes. Error replies have no such field and are compared as they are.
      json compared = reply;
      if (compared.contains("success") && compared["success"].contains("freedSpace"))
        compared["success"]["freedSpace"] = 0;
      EXPECT_EQ(compared, row.reply);
    }
    const auto changed = changes(before, snapshot());
    // For the allowed developer cache only "Cache/blob" may change: the folder itself must
    // survive, though the reply lists it as deleted.
    for (const auto& path : changed) EXPECT_TRUE(isBelowAny(path, row.mayChange)) << "changed: " << path;
    // A row that expects a change must produce at least one. This also proves that the comparison
    // can see changes, without which the rows that expect none would show nothing.
    if (!row.mayChange.empty()) {
      EXPECT_FALSE(changed.empty()) << "nothing changed";
    }
  }
}

// The host's user database replaced while the helper runs (useradd and
// package installs rename a new /etc/passwd into place): the sandboxed helper
// keeps its own, so the fixture home stays its home and its Desktop stays
// protected.
TEST_F(DestructiveTargetsE2E, TheHomeStaysWhenTheHostReplacesItsUserDatabase) {
  {
    // The same lines, renamed into place under the database's own lock.
    ASSERT_EQ(::lckpwdf(), 0);
    // The copy is made in /etc itself because rename replaces a file in one step only within a
    // single file system.
    const std::string replacement = "/etc/passwd.corvane-test";
    std::error_code error;
    // Overwriting lets the test run again after a copy was left behind. The error code form
    // matters as well: an exception here would leave the block with the database still locked.
    fs::copy_file("/etc/passwd", replacement, fs::copy_options::overwrite_existing, error);
    // The rename is tried only after a complete copy, so a partial file cannot become the user
    // database. The outcome is stored, not asserted, because a failing ASSERT returns at once and
    // the lock must be released first.
    const bool renamed = !error && ::rename(replacement.c_str(), "/etc/passwd") == 0;
    ::ulckpwdf();
    ASSERT_TRUE(renamed) << error.message();
  }
  // Taken after the replacement, so the comparison covers the request alone.
  const Snapshot before = snapshot();
  EXPECT_EQ(sandbox->ask({{"command", "deletePaths"}, {"paths", {home + "/Desktop"}}}),
            deletion(false, json::array(),
                     {home + "/Desktop: Not deleted (protected location, never deleted as a whole) "
                             "[CorvaneHelper.DeletionSafety:1400]"}));
  // The refusal text alone would not show that nothing was touched.
  EXPECT_TRUE(changes(before, snapshot()).empty());
}

// The reading commands take a text with a NUL byte for a path that names
// nothing: no record where a missing file has none, a missing file's record
// where every path gets one.
TEST_F(DestructiveTargetsE2E, ReadingCommandsFindNothingUnderATextWithANulByte) {
  // Cut at the NUL byte, both texts name things makeFixture creates. A helper that lost the rest
  // of the text would find them and return a record, so an empty answer is meaningful.
  const std::string file = home + "/Work/file.txt\0"s;
  const std::string folder = home + "/Work\0"s;
  // Pairs of a request and its exact reply. scanPaths appears with and without reportMeasurements:
  // with it the path gets a record of size 0, without it none.
  const std::vector<std::pair<json, json>> rows = {
      {{{"command", "fileIdentities"}, {"paths", {file}}}, {{"success", {{"fileIdentities", json::array()}}}}},
      {{{"command", "hashFiles"}, {"paths", {file}}}, {{"success", {{"fileHashes", json::array()}}}}},
      {{{"command", "measureDevToolCaches"}, {"paths", {folder}}},
       {{"success", {{"devToolMeasurements", {{{"path", folder}, {"state", "missing"}, {"size", 0}}}}}}}},
      {{{"command", "scanPaths"}, {"paths", {folder}}, {"reportMeasurements", true}},
       {{"success",
         {{"items", {{{"path", folder}, {"size", 0}, {"isDirectory", false}, {"measurementComplete", true}}}}}}}},
      {{{"command", "scanPaths"}, {"paths", {folder}}}, {{"success", {{"items", json::array()}}}}},
      {{{"command", "listDirectory"}, {"path", folder}}, {{"error", "listDirectory: cannot read " + folder}}},
      {{{"command", "listSubdirectories"}, {"path", home + "\0"s}}, {{"success", {{"subdirectoryNames", json::array()}}}}},
      {{{"command", "findLargeFiles"}, {"paths", {home + "\0"s}}, {"minSize", 1}},
       {{"success", {{"items", json::array()}, {"scanComplete", true}}}}},
  };
  for (const auto& [request, reply] : rows) EXPECT_EQ(sandbox->ask(request), reply) << request.dump();
}

// Linux has no file manager to script: the tool cannot start, and an
// application that runs from the bundle keeps running.
TEST_F(DestructiveTargetsE2E, TrashingThroughTheFileManagerLeavesTheRunningApplicationAlone) {
  const std::string acme = home + "/Applications/Acme.app";
  const auto user = testUserIds();
  ASSERT_TRUE(user);
  // The application runs from inside the bundle and under the test user's ids, the same user as
  // the helper. setpriv needs to be told what to do with the supplementary groups when the group
  // changes, hence --clear-groups; "--" ends its own options.
  FakeApp running(acme + "/Contents/MacOS/Acme", false,
                  {"/usr/bin/setpriv", "--reuid=" + std::to_string(user->uid), "--regid=" + std::to_string(user->gid),
                   "--clear-groups", "--"});
  const json reply = sandbox->ask({{"command", "trashViaFinder"}, {"path", acme}});
  // With a default value a reply without "error" gives an empty text, so the checks below fail
  // with the reply printed instead of an exception.
  const std::string error = reply.value("error", "");
  // Between these two ends stands the reason the tool did not start, which is left unchecked.
  EXPECT_TRUE(error.starts_with(acme + ": osascript did not start: ")) << reply;
  EXPECT_TRUE(error.ends_with(" [CorvaneHelper.Finder:-1]")) << reply;
  // Asked to quit, it would be gone before the answer came.
  EXPECT_FALSE(running.ended());
  // The bundle has to stay in place too, not just the process.
  EXPECT_TRUE(exists(acme + "/Contents/Info.plist"));
}

// A tree far deeper than the helper may open files: it is measured and
// cleared whole, every level removed and counted.
TEST(DeepTreesE2E, AreMeasuredAndClearedWholeUnderASmallOpenFileLimit) {
  // This test makes its own sandbox instead of using the fixture, since it needs an open-file
  // limit set before the helper starts.
  if (auto why = HelperSandbox::testUserUnavailableReason()) GTEST_SKIP() << *why;
  // 3000 levels against 256 open files: a walk that kept one descriptor open per level would run
  // out long before the bottom.
  constexpr int kLevels = 3000;
  HelperSandbox::Options options;
  options.asTestUser = true;
  options.openFileLimit = 256;
  HelperSandbox sandbox(options);
  sandbox.start();
  // Reads the limit the running helper really has; if it had not taken effect, the test would pass
  // without proving anything. The spaces follow the column layout of the limits file, whose first
  // number is the soft limit.
  EXPECT_NE(readFile("/proc/" + std::to_string(sandbox.helper().pid()) + "/limits").find("Max open files            256"),
            std::string::npos);

  const auto user = testUserIds();
  ASSERT_TRUE(user);
  const std::string cleared = sandbox.home() + "/cleared";
  const std::string removed = sandbox.home() + "/removed";
  std::int64_t bytes[2] = {};
  // Two trees of the same depth are needed because each deletion uses one up: the first is
  // cleared, the second removed.
  for (int i = 0; i < 2; ++i) {
    const std::string& root = i == 0 ? cleared : removed;
    fs::create_directories(root);
    // The test creates the folder as its own user, while the helper works as the test user and
    // must be able to delete inside it.
    giveToTestUser(root);
    bytes[i] = makeDeepTree(root, kLevels, user->uid, user->gid);
    // Guards the comparisons below, which a size of 0 would satisfy without anything being
    // counted.
    ASSERT_GT(bytes[i], 0);
  }

  const json clearing = sandbox.ask({{"command", "deletePaths"}, {"paths", {cleared}}, {"clearDirectoryContents", true}});
  // Unlike in the table of rows, the freed amount is compared exactly, so a level that was skipped
  // or counted twice would show.
  EXPECT_EQ(clearing, json({{"success", {{"ok", true}, {"deletedPaths", {cleared}}, {"errors", json::array()},
                                          {"freedSpace", bytes[0]}}}}));
  // Clearing empties the folder, though the reply names the folder itself as deleted.
  EXPECT_TRUE(listNames(cleared).empty());

  // Without clearDirectoryContents the top folder goes as well, yet the expected amount is again
  // just what makeDeepTree returned.
  const json removal = sandbox.ask({{"command", "deletePaths"}, {"paths", {removed}}});
  EXPECT_EQ(removal, json({{"success", {{"ok", true}, {"deletedPaths", {removed}}, {"errors", json::array()},
                                        {"freedSpace", bytes[1]}}}}));
  EXPECT_FALSE(exists(removed));
}

}  // namespace
}  // namespace corvane::testing
