// Launch agents and login-window items through the real helper: real agent
// files and a real login-window file in a temporary home folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/HelperSandbox.h"
#include "support/PropertyListFixtures.h"
#include "support/TestFiles.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks how the helper lists and switches off launch agents and login-window items, using real
// files in a sandbox home. Agents are switched off by renaming the file with a ".disabled" suffix,
// while login-window items are removed by rewriting one property list. The tests write XML or
// binary fixtures, send a command, then look at both the reply and the files left on disk. Much of
// the coverage is about requests that must change nothing: refused paths, unreadable files and
// targets that are not listed. Small helpers build XML fragments, convert between the two formats
// and escape expected text for raw comparisons.
std::string binaryFrom(const std::string& xml) { return libplistConverted(xml, PlistFormat::binary); }
// The property list in the XML form libplist gives it, for comparing contents.
std::string canonicalXml(const std::string& bytes) { return libplistConverted(bytes, PlistFormat::xml); }

// The JSON writer escapes "/" as "\/".
std::string onTheWire(std::string text) {
  // Resumes two characters on, past the inserted backslash and the slash it escapes; stepping by
  // one would find the same slash again without end. For example, "/a/b" becomes "\/a/b" and then
  // "\/a\/b".
  for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 2)) text.insert(at, "\\");
  return text;
}

// The path goes into the XML unescaped, so it must not contain characters such as "&" or "<".
std::string pathEntry(const std::string& path) { return "<dict><key>Path</key><string>" + path + "</string></dict>"; }

class LaunchItemsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder exists before each test body, because a missing one is an error to the helper and
    // not an empty list. Tests of that case remove it themselves.
    fs::create_directories(agents());
    sandbox.start();
  }

  std::string agents() const { return sandbox.home() + "/Library/LaunchAgents"; }
  std::string loginWindowFile() const { return sandbox.home() + "/Library/Preferences/loginwindow.plist"; }
  // Both arguments are raw XML: `entries` fills the list, and `more` adds keys ahead of it in the
  // same dictionary.
  void writeLoginWindowItems(const std::string& entries, const std::string& more = "") {
    writeFile(loginWindowFile(), xmlDocument("<dict>" + more + "<key>AutoLaunchedApplicationDictionary</key><array>" +
                                      entries + "</array></dict>"));
  }

  HelperSandbox sandbox;
  // The reply to a successful disable command, including one that found nothing to do.
  const json ok = {{"success", {{"ok", true}}}};
};

TEST_F(LaunchItemsE2E, AgentsAreListedByFileNameWithWhatTheirFilesSay) {
  const std::string tool = sandbox.root() + "/tool";
  writeFile(tool, "#!/bin/sh\n");
  const std::string missing = sandbox.root() + "/missing-tool";

  // With no ProgramArguments, "Program" decides whether the executable exists, and the reply
  // leaves the arguments out.
  writeFile(agents() + "/b.plist", xmlDocument("<dict><key>Label</key><string>b</string><key>Program</key><string>" + tool +
                                        "</string></dict>"));
  // The arguments name the executable even when "Program" is given.
  writeFile(agents() + "/A.plist",
        binaryFrom(xmlDocument("<dict><key>Label</key><string>A</string><key>Program</key><string>" + tool +
                            "</string><key>ProgramArguments</key><array><string>" + missing +
                            "</string><string>-x</string></array></dict>")));
  // An empty argument list is reported as an empty list, not left out. No executable is named, and
  // executableExists is then true.
  writeFile(agents() + "/c.plist.disabled", xmlDocument("<dict><key>ProgramArguments</key><array/></dict>"));
  // Values of the wrong type are dropped. The integer label disappears, and one integer among the
  // arguments discards the whole list, so the existing tool in it is not considered and the
  // missing "Program" gives false.
  writeFile(agents() + "/d.plist", xmlDocument("<dict><key>Label</key><integer>4</integer><key>Program</key><string>" +
                                        missing + "</string><key>ProgramArguments</key><array><string>" + tool +
                                        "</string><integer>5</integer></array></dict>"));
  // An unreadable file is still listed, with its path and executableExists true but no other
  // fields. The array in g.plist and the folder f.plist below read the same way.
  writeFile(agents() + "/e.plist", "not a property list");
  writeFile(agents() + "/g.plist", xmlDocument("<array><string>Label</string></array>"));
  // A leading dot does not hide an agent file from the list.
  writeFile(agents() + "/.hidden.plist", xmlDocument("<dict><key>Label</key><string>hidden</string></dict>"));
  // Neither this file nor b.PLIST may appear: the name has to end in .plist or .plist.disabled, in
  // lower case.
  writeFile(agents() + "/notes.txt", xmlDocument("<dict><key>Label</key><string>notes</string></dict>"));
  writeFile(agents() + "/b.PLIST", xmlDocument("<dict/>"));
  fs::create_directories(agents() + "/f.plist");
  // The link is listed under its own name with the contents of b.plist.
  fs::create_symlink("b.plist", agents() + "/link.plist");

  const std::string a = agents() + "/";
  // Comparing raw text fixes the field order and shows which fields are left out. Names sort by
  // byte value, so ".hidden" comes before "A", and "A" before the lower-case names.
  EXPECT_EQ(sandbox.send(R"({"command":"readLaunchAgents","ignored":1})").out,
            onTheWire(R"({"success":{"launchAgents":[)"
            R"({"path":")" + a + R"(.hidden.plist","label":"hidden","executableExists":true},)"
            R"({"path":")" + a + R"(A.plist","label":"A","program":")" + tool +
                R"(","programArguments":[")" + missing + R"(","-x"],"executableExists":false},)"
            R"({"path":")" + a + R"(b.plist","label":"b","program":")" + tool + R"(","executableExists":true},)"
            R"({"path":")" + a + R"(c.plist.disabled","programArguments":[],"executableExists":true},)"
            R"({"path":")" + a + R"(d.plist","program":")" + missing + R"(","executableExists":false},)"
            R"({"path":")" + a + R"(e.plist","executableExists":true},)"
            R"({"path":")" + a + R"(f.plist","executableExists":true},)"
            R"({"path":")" + a + R"(g.plist","executableExists":true},)"
            R"({"path":")" + a + R"(link.plist","label":"b","program":")" + tool + R"(","executableExists":true}]}})"));
}

TEST_F(LaunchItemsE2E, AgentFilesOutsideTheReadersLimitsReadAsUnreadableAndTheHelperKeepsServing) {
  // Lists nested far deeper than any reader allows, and every list that once
  // broke the reader.
  writeFile(agents() + "/deep-binary.plist", deepBinary(300000));
  writeFile(agents() + "/deep-xml.plist", deepXml(500000));
  std::vector<std::string> names = {"deep-binary.plist", "deep-xml.plist"};
  // Read from the source tree, so a file added to that folder is picked up without changing the
  // test.
  const std::string regressions = std::string(CORVANE_SOURCE_DIR) + "/fuzz/regressions/fuzz_property_list";
  for (const auto& entry : fs::directory_iterator(regressions)) {
    // The .plist ending gets the copy listed, and the prefix keeps it from clashing with the two
    // files written above.
    const std::string name = "regression-" + entry.path().filename().string() + ".plist";
    fs::copy_file(entry.path(), agents() + "/" + name);
    names.push_back(name);
  }
  // Directory iteration has no defined order, while the reply is sorted by name, so the expected
  // names are sorted the same way.
  std::sort(names.begin(), names.end());

  json expected = json::array();
  // Path and executableExists alone is the form of an unreadable agent. Any other field would mean
  // that one of these files had been parsed.
  for (const auto& name : names) expected.push_back({{"path", agents() + "/" + name}, {"executableExists", true}});
  // The second round goes to the same sandbox and shows that reading these files once did not harm
  // later requests; the ping then checks an unrelated command.
  for (int round = 0; round < 2; ++round)
    EXPECT_EQ(sandbox.ask({{"command", "readLaunchAgents"}}), json({{"success", {{"launchAgents", expected}}}}));
  EXPECT_EQ(sandbox.ask({{"command", "ping"}}), json::parse(R"({"success":{"pong":true}})"));
}

TEST_F(LaunchItemsE2E, AnAgentFolderThatCannotBeListedIsAnErrorNotAnEmptyList) {
  EXPECT_EQ(sandbox.ask({{"command", "readLaunchAgents"}}), json::parse(R"({"success":{"launchAgents":[]}})"));
  const json error = {{"error", "readLaunchAgents: cannot read ~/Library/LaunchAgents"}};
  // fs::remove() deletes a folder only when it is empty, which holds here because no agent was
  // written.
  fs::remove(agents());
  EXPECT_EQ(sandbox.ask({{"command", "readLaunchAgents"}}), error);
  // A plain file in the folder's place gives the same error as no folder at all.
  writeFile(agents(), "a file, not a folder");
  EXPECT_EQ(sandbox.ask({{"command", "readLaunchAgents"}}), error);
}

TEST_F(LaunchItemsE2E, DisablingRenamesAnAgentFileReachedByAnySpellingOfTheFolder) {
  fs::create_symlink(agents(), sandbox.root() + "/agents-link");
  // Pairs the file's name in the folder with the spelling sent to the helper. The checks use the
  // plain name, so they show that the real file moved whichever spelling was used.
  const std::vector<std::pair<std::string, std::string>> spellings = {
      {"plain.plist", agents() + "/plain.plist"},
      {"dots.plist", sandbox.home() + "/Library/Preferences/../LaunchAgents/./dots.plist"},
      {"slashes.plist", sandbox.home() + "//Library/LaunchAgents//slashes.plist"},
      {"linked.plist", sandbox.root() + "/agents-link/linked.plist"},
  };
  // The "dots" spelling passes through Preferences/.., which the file system can resolve only if
  // Preferences exists.
  fs::create_directories(sandbox.home() + "/Library/Preferences");
  for (const auto& [name, path] : spellings) {
    // The content is the file's own name, so reading it back shows that this file was renamed and
    // not another.
    writeFile(agents() + "/" + name, name);
    EXPECT_EQ(sandbox.ask({{"command", "disableLaunchAgent"}, {"path", path}}), ok) << path;
    EXPECT_FALSE(exists(agents() + "/" + name)) << path;
    EXPECT_EQ(readFile(agents() + "/" + name + ".disabled"), name) << path;
  }

  // An older switched-off copy, file or folder, gives way.
  writeFile(agents() + "/again.plist", "new");
  writeFile(agents() + "/again.plist.disabled", "old");
  writeFile(agents() + "/tree.plist", "new tree");
  // The old copy is a folder with contents. A file cannot be renamed over a folder, so the helper
  // has to clear it away first.
  writeFile(agents() + "/tree.plist.disabled/inner/file", "old");
  for (const std::string name : {"again.plist", "tree.plist"}) {
    EXPECT_EQ(sandbox.ask({{"command", "disableLaunchAgent"}, {"path", agents() + "/" + name}}), ok);
    EXPECT_FALSE(exists(agents() + "/" + name));
  }
  // The new text proves that the older copy was replaced and not kept.
  EXPECT_EQ(readFile(agents() + "/again.plist.disabled"), "new");
  EXPECT_EQ(readFile(agents() + "/tree.plist.disabled"), "new tree");
}

TEST_F(LaunchItemsE2E, DisablingWhatIsAlreadyOffOrGoneChangesNothing) {
  writeFile(agents() + "/off.plist.disabled", "off");
  // Adding the suffix once more to off.plist.disabled would overwrite this file, so its text
  // "older" must survive.
  writeFile(agents() + "/off.plist.disabled.disabled", "older");
  EXPECT_EQ(sandbox.ask({{"command", "disableLaunchAgent"}, {"path", agents() + "/off.plist.disabled"}}), ok);
  // A file that is already gone counts as success, since the agent is off either way.
  EXPECT_EQ(sandbox.ask({{"command", "disableLaunchAgent"}, {"path", agents() + "/gone.plist"}}), ok);
  // A dangling link is treated like a missing file: the reply is ok, but the link is not renamed.
  fs::create_symlink(sandbox.root() + "/nowhere", agents() + "/dangling.plist");
  EXPECT_EQ(sandbox.ask({{"command", "disableLaunchAgent"}, {"path", agents() + "/dangling.plist"}}), ok);

  EXPECT_EQ(readFile(agents() + "/off.plist.disabled"), "off");
  EXPECT_EQ(readFile(agents() + "/off.plist.disabled.disabled"), "older");
  EXPECT_FALSE(exists(agents() + "/gone.plist.disabled"));
  // This holds only if exists() looks at the link itself, because its target is missing.
  EXPECT_TRUE(exists(agents() + "/dangling.plist"));
  EXPECT_FALSE(exists(agents() + "/dangling.plist.disabled"));
}

TEST_F(LaunchItemsE2E, DisablingRefusesEverythingButAgentFilesDirectlyInTheFolder) {
  writeFile(agents() + "/Upper.PLIST", "x");
  writeFile(agents() + "/sub/inner.plist", "x");
  writeFile(agents() + "/script.sh", "x");
  // This path also ends in Library/LaunchAgents but lies under another home, so comparing the end
  // of the path would not be enough to refuse it.
  const std::string other = sandbox.root() + "/other-user/Library/LaunchAgents/com.example.agent.plist";
  writeFile(other, "x");
  writeFile(sandbox.home() + "/Library/com.example.agent.plist", "x");

  // Covers a wrong suffix, a subfolder, the folder itself, other folders, a way out through "..",
  // and two paths that are not absolute. "~" is not expanded.
  for (const std::string& path : {agents() + "/Upper.PLIST", agents() + "/sub/inner.plist", agents() + "/script.sh",
                                 agents(), agents() + "/", other, sandbox.home() + "/Library/com.example.agent.plist",
                                 agents() + "/../com.example.agent.plist", std::string("~/Library/LaunchAgents/a.plist"),
                                 std::string("Library/LaunchAgents/a.plist")}) {
    // The message ends with the path exactly as it was sent, not in a resolved form.
    EXPECT_EQ(sandbox.ask({{"command", "disableLaunchAgent"}, {"path", path}}),
              json({{"error", "disableLaunchAgent: путь вне ~/Library/LaunchAgents: " + path}}));
  }
  // The refusal alone is not enough: the files must still be there, with no ".disabled" copy
  // beside them.
  for (const std::string& path : {agents() + "/Upper.PLIST", agents() + "/sub/inner.plist", agents() + "/script.sh",
                                 other, sandbox.home() + "/Library/com.example.agent.plist"}) {
    EXPECT_TRUE(exists(path)) << path;
    EXPECT_FALSE(exists(path + ".disabled")) << path;
  }
  // The folder was itself sent as a target, with and without a trailing slash, and must not have
  // been renamed.
  EXPECT_FALSE(exists(agents() + ".disabled"));

  for (const json& path : {json(nullptr), json(""), json(5), json::array({agents() + "/a.plist"})}) {
    json request = {{"command", "disableLaunchAgent"}};
    // Null stands for a request without the field. A missing, empty or non-text path gets a
    // different error from a path outside the folder.
    if (!path.is_null()) request["path"] = path;
    EXPECT_EQ(sandbox.ask(request), json({{"error", "disableLaunchAgent requires path"}})) << path;
  }
}

TEST_F(LaunchItemsE2E, LoginWindowItemsAreListedByPathIgnoringCaseAndSkipUnusableEntries) {
  EXPECT_EQ(sandbox.ask({{"command", "readLoginWindowItems"}}), json::parse(R"({"success":{"loginWindowItems":[]}})"));
  // Reading must not create the file as a side effect.
  EXPECT_FALSE(exists(loginWindowFile()));

  const std::string r = sandbox.root();
  writeFile(r + "/apps/beta.app/Contents/Info.plist", "x");
  // Only the upper-case spelling is created, so on a case-sensitive file system "Same" exists and
  // "same" does not.
  writeFile(r + "/apps/Same", "x");
  fs::create_symlink(r + "/apps/beta.app", r + "/apps/Linked.app");
  // The target does not exist, so this item is listed with targetExists false, while the link to
  // beta.app gives true.
  fs::create_symlink(r + "/apps/none.app", r + "/apps/dangling.app");
  // Seven of these twelve entries are usable. Left out are the relative path, the "~" path, the
  // entry without a Path, the one with a number as its Path, and the login-window file itself.
  const std::string xml = xmlDocument(
      "<dict><key>AutoLaunchedApplicationDictionary</key><array>" + pathEntry(r + "/apps/Gamma.app") +
      pathEntry(r + "/apps/same") + pathEntry("Relative.app") + "<dict><key>Hide</key><true/></dict>" +
      "<dict><key>Path</key><integer>3</integer></dict>" + pathEntry(loginWindowFile()) +
      pathEntry(r + "/apps/beta.app") + pathEntry(r + "/apps/Same") + pathEntry(r + "/apps/ALPHA.app") +
      pathEntry(r + "/apps/Linked.app") + pathEntry(r + "/apps/dangling.app") + pathEntry("~/apps/tilde.app") +
      "</array></dict>");
  writeFile(loginWindowFile(), binaryFrom(xml));

  // "same" and "Same" differ only in case, so they keep their order in the file.
  EXPECT_EQ(sandbox.ask({{"command", "readLoginWindowItems"}}),
            json({{"success",
                   {{"loginWindowItems",
                     {{{"path", r + "/apps/ALPHA.app"}, {"targetExists", false}},
                      {{"path", r + "/apps/beta.app"}, {"targetExists", true}},
                      {{"path", r + "/apps/dangling.app"}, {"targetExists", false}},
                      {{"path", r + "/apps/Gamma.app"}, {"targetExists", false}},
                      {{"path", r + "/apps/Linked.app"}, {"targetExists", true}},
                      {{"path", r + "/apps/same"}, {"targetExists", false}},
                      {{"path", r + "/apps/Same"}, {"targetExists", true}}}}}}}));
  // Parsing would hide the escaped slashes, so one item is also looked up in the raw reply.
  EXPECT_NE(sandbox.send(R"({"command":"readLoginWindowItems"})")
                .out.find(onTheWire(R"({"path":")" + r + R"(/apps/ALPHA.app","targetExists":false})")),
            std::string::npos);

  // A list of another shape holds no items.
  for (const std::string& value : {std::string("<string>x</string>"), "<array>" + pathEntry("/a") + "<string>/b</string></array>"}) {
    // One entry that is not a dictionary spoils the whole list, so the valid "/a" beside the
    // string is not returned either.
    writeFile(loginWindowFile(), xmlDocument("<dict><key>AutoLaunchedApplicationDictionary</key>" + value + "</dict>"));
    EXPECT_EQ(sandbox.ask({{"command", "readLoginWindowItems"}}), json::parse(R"({"success":{"loginWindowItems":[]}})"));
  }
}

TEST_F(LaunchItemsE2E, ALoginWindowFileThatIsNotADictionaryCannotBeReadOrChanged) {
  for (const std::string& bytes : {std::string("garbage"), xmlDocument("<array>" + pathEntry("/a") + "</array>"),
                                  std::string()}) {
    // Tries garbage, a list at the top level and an empty file. An empty file is an error, unlike
    // a missing one, which reads as an empty list.
    writeFile(loginWindowFile(), bytes);
    EXPECT_EQ(sandbox.ask({{"command", "readLoginWindowItems"}}),
              json({{"error", "readLoginWindowItems: cannot read loginwindow.plist"}}));
    EXPECT_EQ(sandbox.ask({{"command", "disableLoginWindowItem"}, {"targetPath", "/a"}}),
              json({{"error", "disableLoginWindowItem: не удалось прочитать loginwindow.plist"}}));
    // A failed removal must leave the unreadable file byte for byte as it was.
    EXPECT_EQ(readFile(loginWindowFile()), bytes);
  }
}

TEST_F(LaunchItemsE2E, RemovingALoginWindowItemDropsEveryEntryOfThatPathAndKeepsTheRest) {
  // The target appears twice, next to an entry that differs only in case and one with no Path. The
  // keys before and after the list check that the rest of the dictionary survives.
  const std::string before = xmlDocument(
      "<dict><key>Other</key><string>kept</string><key>AutoLaunchedApplicationDictionary</key><array>" +
      pathEntry("/Apps/One.app") + pathEntry("/Apps/Two.app") + "<dict><key>Hide</key><true/></dict>" +
      pathEntry("/apps/two.app") + pathEntry("/Apps/Two.app") + "</array><key>Number</key><integer>7</integer></dict>");
  writeFile(loginWindowFile(), binaryFrom(before));

  // The extra "path" names an entry that must stay: only "targetPath" chooses what is removed.
  EXPECT_EQ(sandbox.ask({{"command", "disableLoginWindowItem"}, {"targetPath", "/Apps/Two.app"}, {"path", "/Apps/One.app"}}),
            ok);

  const std::string after = readFile(loginWindowFile());
  // The file was binary before, so a removal writes it back as XML.
  EXPECT_TRUE(after.starts_with("<?xml")) << after;
  // Both sides go through libplist so that layout differences do not matter and contents alone are
  // compared.
  EXPECT_EQ(canonicalXml(after),
            canonicalXml(xmlDocument(
                "<dict><key>Other</key><string>kept</string><key>AutoLaunchedApplicationDictionary</key><array>" +
                pathEntry("/Apps/One.app") + "<dict><key>Hide</key><true/></dict>" + pathEntry("/apps/two.app") +
                "</array><key>Number</key><integer>7</integer></dict>")));
  // Two items are listed although three entries remain in the file, because the one without a Path
  // is not reported.
  EXPECT_EQ(sandbox.ask({{"command", "readLoginWindowItems"}})["success"]["loginWindowItems"].size(), 2u);
}

TEST_F(LaunchItemsE2E, RemovingALoginWindowItemThatIsNotListedLeavesTheFileAlone) {
  // With no file there is nothing to remove; the reply is ok and no file is created.
  EXPECT_EQ(sandbox.ask({{"command", "disableLoginWindowItem"}, {"targetPath", "/Apps/One.app"}}), ok);
  EXPECT_FALSE(exists(loginWindowFile()));

  writeLoginWindowItems(pathEntry("/Apps/One.app"));
  const std::string bytes = readFile(loginWindowFile());
  struct stat before{};
  ASSERT_EQ(::stat(loginWindowFile().c_str(), &before), 0);
  // The file itself spelled another way is a valid target that names no entry.
  const std::string doubled = sandbox.home() + "/Library//Preferences/loginwindow.plist";
  // Matching is exact: another case or a trailing slash names no entry, and the request still
  // succeeds.
  for (const std::string& target : {std::string("/Apps/one.app"), std::string("/Apps/One.app/"), doubled})
    EXPECT_EQ(sandbox.ask({{"command", "disableLoginWindowItem"}, {"targetPath", target}}), ok) << target;
  struct stat after{};
  ASSERT_EQ(::stat(loginWindowFile().c_str(), &after), 0);
  // A changed inode would reveal a file replaced by a new one, even with equal contents. The byte
  // comparison after it covers a rewrite in place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(readFile(loginWindowFile()), bytes);

  // A dictionary without the list is left as it is; no empty list is added to it.
  writeFile(loginWindowFile(), xmlDocument("<dict><key>Other</key><string>x</string></dict>"));
  EXPECT_EQ(sandbox.ask({{"command", "disableLoginWindowItem"}, {"targetPath", "/Apps/One.app"}}), ok);
  EXPECT_EQ(readFile(loginWindowFile()), xmlDocument("<dict><key>Other</key><string>x</string></dict>"));
}

TEST_F(LaunchItemsE2E, RemovingALoginWindowItemNeedsAnAbsoluteTargetOtherThanTheFileItself) {
  // The first three refused targets are real entries in the list, so the refusal comes from the
  // check on the target and not from a failed match.
  writeLoginWindowItems(pathEntry(loginWindowFile()) + pathEntry("Relative.app") + pathEntry("~/Apps/A.app"));
  const std::string bytes = readFile(loginWindowFile());
  // A leading space means the last target does not start with "/", so it is not absolute. The
  // helper does not trim it.
  for (const std::string& target : {loginWindowFile(), std::string("Relative.app"), std::string("~/Apps/A.app"),
                                   std::string(" /Apps/A.app")}) {
    EXPECT_EQ(sandbox.ask({{"command", "disableLoginWindowItem"}, {"targetPath", target}}),
              json({{"error", "disableLoginWindowItem: некорректный targetPath: " + target}}));
  }
  // None of the four refusals may have touched the file.
  EXPECT_EQ(readFile(loginWindowFile()), bytes);

  for (const json& target : {json(nullptr), json(""), json(false)}) {
    json request = {{"command", "disableLoginWindowItem"}};
    // Null leaves the field out. A missing, empty or non-text target is reported as a missing
    // field, not as an invalid path.
    if (!target.is_null()) request["targetPath"] = target;
    EXPECT_EQ(sandbox.ask(request), json({{"error", "disableLoginWindowItem requires targetPath"}})) << target;
  }
}

}  // namespace
}  // namespace corvane::testing
