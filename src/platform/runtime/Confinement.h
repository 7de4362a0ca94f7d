// Which confinement this process runs under: a Flatpak sandbox, a strictly
// confined snap, an AppArmor profile that is enforced, or none. It is what
// can keep the helper out of the user's files on Linux, and it decides what
// (if anything) a user can switch to let it in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::platform {

struct Confinement {
  enum class Kind { none, flatpak, snap, appArmor };

  Kind kind = Kind::none;
  // The Flatpak application id, the snap (instance) name, or the AppArmor
  // profile; "" when the source did not give a well-formed one.
  std::string name;
  // Flatpak only: the sandbox may run programs on the host
  // ("flatpak-spawn --host"), i.e. it may talk to the Flatpak session
  // service and has the flatpak-spawn program.
  bool hostCommands = false;

  friend bool operator==(const Confinement&, const Confinement&) = default;
};

// The files are read from outside the process's control: each is read only
// when it is a regular file (or a kernel file) and at most this much of it.
inline constexpr std::size_t kMaxFlatpakInfoSize = 64 * 1024;
inline constexpr std::size_t kMaxSecurityLabelSize = 4096;

inline constexpr std::string_view kFlatpakSpawnPath = "/usr/bin/flatpak-spawn";

// Detects the confinement of this process, reading below `root` (the
// empty text for the real system; tests stand a system up in a folder):
//   1. "/.flatpak-info" is a regular file: a Flatpak sandbox; its
//      "[Application]" group's "name" is the application id, and its
//      "[Session Bus Policy]" granting "org.freedesktop.Flatpak=talk" with
//      "/usr/bin/flatpak-spawn" present means host commands can be run.
//   2. The AppArmor label of the process ("/proc/self/attr/apparmor/current",
//      else "/proc/self/attr/current" where AppArmor is the kernel's module):
//      "snap.<name>.<app>" (or "snap.<name>.hook.<hook>") enforced is a
//      confined snap; any other profile in enforce (or kill) mode is an
//      AppArmor confinement; "unconfined" and complain mode are none.
//   3. Otherwise none. A SNAP or SNAP_NAME variable alone (a classic snap,
//      or variables inherited from a snap that started us) confines nothing.
Confinement detectConfinement(std::string_view root);

// The process's own, read once.
const Confinement& currentConfinement();

// The parts, for tests.
// The value of `key` in `group` of a key file ("[group]" headers, "key=value"
// lines, '#' comments); "" when absent.
std::string keyFileValue(std::string_view text, std::string_view group, std::string_view key);
// A Flatpak application id: 3 or more dot-separated elements of letters,
// digits, '_' and '-' (no element starting with a digit), at most 255 bytes.
bool isFlatpakApplicationId(std::string_view id);
// A snap name, with an optional "_<instance key>": lower-case letters,
// digits and '-', at most 40 bytes before the key.
bool isSnapInstanceName(std::string_view name);

}  // namespace corvane::platform
