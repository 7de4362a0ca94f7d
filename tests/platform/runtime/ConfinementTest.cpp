/*
 * Checks how a sandbox is recognised from files alone, and which names read from those files are
 * accepted. Each fixture is written below a scratch root that detectConfinement takes in place of
 * the real one, so the result does not depend on the machine running the test. The remaining tests
 * cover an info file that is a pipe, the key file reader, and the checks for application ids and
 * snap instance names.
 */
#include "platform/runtime/Confinement.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>

#include "support/TestFiles.h"

namespace corvane::platform {
namespace {

using Kind = Confinement::Kind;

constexpr const char* kFlatpakInfo = "[Application]\nname=com.corvane.Helper\nruntime=runtime/org.gnome.Platform/x86_64/46\n";
constexpr const char* kFlatpakInfoTalking =
    "[Application]\nname=com.corvane.Helper\n\n[Session Bus Policy]\norg.freedesktop.Flatpak=talk\n";

// A system stood up in a scratch folder: the files to write (relative to
// the root) and what is made executable.
struct Fixture {
  const char* what;
  // Paths are map keys, so one fixture cannot give a file two contents.
  std::map<std::string, std::string> files;
  std::vector<std::string> executables;
  // A default value means that no confinement was found.
  Confinement expected;
};

TEST(Confinement, IsReadFromTheFlatpakInfoOrTheAppArmorLabel) {
  // The instance name is the piece between the first two dots, here corvane-helper. The mode in
  // brackets and the newline are not part of it.
  const std::string snapLabel = "snap.corvane-helper.corvane-helper (enforce)\n";
  // The last flag of an expected value is true in a single row, where the info file holds the talk
  // line for org.freedesktop.Flatpak and flatpak-spawn is executable; without either one it is
  // false. An info file whose name cannot be used still gives the flatpak kind, with an empty
  // name. For labels the mode decides: "corvane (kill)" gives corvane, "corvane (unconfined)"
  // gives nothing. The explicit length 21 keeps the NUL bytes, at which a plain conversion from
  // the literal would stop.
  const Fixture fixtures[] = {
      {"nothing", {}, {}, {}},
      {"a Flatpak", {{".flatpak-info", kFlatpakInfo}}, {}, {Kind::flatpak, "com.corvane.Helper", false}},
      {"a Flatpak that may talk to Flatpak but has no flatpak-spawn",
       {{".flatpak-info", kFlatpakInfoTalking}},
       {},
       {Kind::flatpak, "com.corvane.Helper", false}},
      {"a Flatpak with a flatpak-spawn that does not run",
       {{".flatpak-info", kFlatpakInfoTalking}, {"usr/bin/flatpak-spawn", "#!/bin/sh\n"}},
       {},
       {Kind::flatpak, "com.corvane.Helper", false}},
      {"a Flatpak that can run host commands",
       {{".flatpak-info", kFlatpakInfoTalking}, {"usr/bin/flatpak-spawn", "#!/bin/sh\n"}},
       {"usr/bin/flatpak-spawn"},
       {Kind::flatpak, "com.corvane.Helper", true}},
      {"talking to another service is not running host commands",
       {{".flatpak-info", "[Application]\nname=com.corvane.Helper\n[Session Bus Policy]\norg.freedesktop.Notifications=talk\n"},
        {"usr/bin/flatpak-spawn", "#!/bin/sh\n"}},
       {"usr/bin/flatpak-spawn"},
       {Kind::flatpak, "com.corvane.Helper", false}},
      {"the name of another group is not the application's",
       {{".flatpak-info", "[Runtime]\nname=org.gnome.Platform\n"}},
       {},
       {Kind::flatpak, "", false}},
      {"a malformed application id is no name",
       {{".flatpak-info", "[Application]\nname=../../etc\n"}},
       {},
       {Kind::flatpak, "", false}},
      {"an oversized info file is still a sandbox",
       {{".flatpak-info", std::string("[Application]\nname=com.corvane.Helper\n") + std::string(70 * 1024, '#')}},
       {},
       {Kind::flatpak, "", false}},
      {"the Flatpak wins over a label",
       {{".flatpak-info", kFlatpakInfo}, {"proc/self/attr/apparmor/current", snapLabel}},
       {},
       {Kind::flatpak, "com.corvane.Helper", false}},
      {"unconfined", {{"proc/self/attr/apparmor/current", "unconfined\n"}}, {}, {}},
      {"a strict snap", {{"proc/self/attr/apparmor/current", snapLabel}}, {}, {Kind::snap, "corvane-helper", false}},
      {"a parallel-installed snap's hook",
       {{"proc/self/attr/apparmor/current", "snap.corvane-helper_dev.hook.configure (enforce)"}},
       {},
       {Kind::snap, "corvane-helper_dev", false}},
      {"a snap in complain mode (devmode) denies nothing",
       {{"proc/self/attr/apparmor/current", "snap.corvane-helper.app (complain)\n"}},
       {},
       {}},
      {"an enforced profile",
       {{"proc/self/attr/apparmor/current", "/opt/corvane/CorvaneHelper (enforce)\n"}},
       {},
       {Kind::appArmor, "/opt/corvane/CorvaneHelper", false}},
      {"a profile in kill mode", {{"proc/self/attr/apparmor/current", "corvane (kill)"}}, {}, {Kind::appArmor, "corvane", false}},
      {"a profile in unconfined mode", {{"proc/self/attr/apparmor/current", "corvane (unconfined)"}}, {}, {}},
      {"a label padded with NUL bytes",
       {{"proc/self/attr/apparmor/current", std::string("corvane (enforce)\n\0\0", 21)}},
       {},
       {Kind::appArmor, "corvane", false}},
      {"the major module's label is SELinux's when AppArmor is off",
       {{"proc/self/attr/current", "system_u:system_r:unconfined_t:s0"}},
       {},
       {}},
      {"the major module's label is AppArmor's when it is on",
       {{"proc/self/attr/current", "corvane (enforce)\n"}, {"sys/module/apparmor/parameters/enabled", "Y\n"}},
       {},
       {Kind::appArmor, "corvane", false}},
  };
  // Each row gets a root of its own, so that files of an earlier row cannot affect it.
  for (const Fixture& fixture : fixtures) {
    testing::ScratchDir root;
    for (const auto& [path, bytes] : fixture.files) testing::writeFile(root / path, bytes);
    // The mode is set after writing, since chmod needs the file to exist.
    for (const auto& path : fixture.executables) ::chmod((root / path).c_str(), 0755);
    EXPECT_EQ(detectConfinement(root.path()), fixture.expected) << fixture.what;
  }
}

// A named pipe planted at the info file must not hang the detection.
TEST(Confinement, AnInfoFileThatIsAPipeIsASandboxWithoutName) {
  testing::ScratchDir root;
  // Nothing opens the writing end, so a plain blocking open for reading would wait for ever.
  ASSERT_EQ(::mkfifo((root / ".flatpak-info").c_str(), 0644), 0);
  EXPECT_EQ(detectConfinement(root.path()), (Confinement{Kind::flatpak, "", false}));
}

TEST(Confinement, NamesAreCheckedBeforeTheyAreUsed) {
  // The comment line is skipped, the blanks around the key and the value are cut off, and the name
  // in group B does not replace the one in A.
  EXPECT_EQ(keyFileValue("# c\n[A]\nname = x \n[B]\nname=y\n", "A", "name"), "x");
  // A missing group and a missing key both give an empty string, so a caller cannot tell them from
  // an empty value.
  EXPECT_EQ(keyFileValue("[A]\nname=x\n", "B", "name"), "");
  EXPECT_EQ(keyFileValue("[A] \nother=1\n", "A", "name"), "");

  for (const char* id : {"com.corvane.Helper", "org.gnome.Settings", "io.github.a_b-c.App"})
    EXPECT_TRUE(isFlatpakApplicationId(id)) << id;
  // In order: nothing at all, two elements where three are needed, an empty element, an element
  // starting with a digit, and then characters that an id may not hold.
  for (const char* id : {"", "com.corvane", "com..Helper", "com.1corvane.Helper", "com.corvane.Helper;rm",
                         "com.corvane.Help er", "../../x"})
    EXPECT_FALSE(isFlatpakApplicationId(id)) << id;
  // Its elements are well formed, so the length of 304 characters is what rules it out.
  EXPECT_FALSE(isFlatpakApplicationId("a.b." + std::string(300, 'c')));

  for (const char* name : {"corvane-helper", "corvane-helper_dev2", "x"}) EXPECT_TRUE(isSnapInstanceName(name)) << name;
  // The part after the underscore may not be empty or hold capitals: corvane_ and corvane_Dev fail
  // where corvane-helper_dev2 passes.
  for (const char* name : {"", "Corvane", "corvane_", "corvane_Dev", "corvane helper", "corvane;x"})
    EXPECT_FALSE(isSnapInstanceName(name)) << name;
  // The letters are all allowed; 41 of them are too many.
  EXPECT_FALSE(isSnapInstanceName(std::string(41, 'a')));
}

}  // namespace
}  // namespace corvane::platform
