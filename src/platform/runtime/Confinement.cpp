/*
 * Works out which sandbox, if any, this process runs in, from files below a given root. Flatpak's
 * info file is looked at first, then the AppArmor label, where a "snap." prefix marks a snap.
 * Names taken from these files are kept for Flatpak and snap only if they have the expected form;
 * otherwise the kind is reported with an empty name. Detection reads the files on each call, while
 * the accessor for the running process keeps its first answer.
 */
#include "platform/runtime/Confinement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/fs/RegularFile.h"

namespace corvane::platform {

namespace {

// The result points into the given text, so it must be copied before that text goes away.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool isExecutableFile(const std::string& path) {
  struct stat status {};
  // One execute bit for owner, group or others is enough; this does not test whether the current
  // user holds it.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0111) != 0;
}

std::optional<Confinement> flatpak(const std::string& root) {
  const auto info = readRegularFile(root + "/.flatpak-info", kMaxFlatpakInfoSize);
  if (!info) {
    // Present but unreadable or too large is still a sandbox: Flatpak puts
    // the file there, nothing else does.
    struct stat status {};
    // lstat looks at the entry itself, so a link that leads nowhere also counts as present.
    if (::lstat((root + "/.flatpak-info").c_str(), &status) != 0) return std::nullopt;
    return Confinement{Confinement::Kind::flatpak, {}, false};
  }
  Confinement confinement{Confinement::Kind::flatpak, {}, false};
  const std::string id = keyFileValue(*info, "Application", "name");
  if (isFlatpakApplicationId(id)) confinement.name = id;
  // Two things are needed: the policy value must be exactly "talk", and the spawn tool must exist
  // as an executable. Either one missing leaves host commands off.
  confinement.hostCommands = keyFileValue(*info, "Session Bus Policy", "org.freedesktop.Flatpak") == "talk" &&
                             isExecutableFile(root + std::string(kFlatpakSpawnPath));
  return confinement;
}

// The AppArmor label of this process, when AppArmor is what labels it.
std::optional<std::string> appArmorLabel(const std::string& root) {
  // The label is cut at a NUL byte if there is one and stripped of its newline, so that it can be
  // compared with plain text. It is copied into a string because the buffer ends with this scope.
  if (auto label = readKernelFile(root + "/proc/self/attr/apparmor/current", kMaxSecurityLabelSize))
    return std::string(trim(std::string_view(*label).substr(0, label->find('\0'))));
  // Older kernels have only the major module's file; it is AppArmor's only
  // when AppArmor is the module that is on (else it may be SELinux's).
  const auto enabled = readKernelFile(root + "/sys/module/apparmor/parameters/enabled", 16);
  if (!enabled || trim(*enabled) != "Y") return std::nullopt;
  if (auto label = readKernelFile(root + "/proc/self/attr/current", kMaxSecurityLabelSize))
    return std::string(trim(std::string_view(*label).substr(0, label->find('\0'))));
  return std::nullopt;
}

std::optional<Confinement> appArmor(const std::string& root) {
  const auto label = appArmorLabel(root);
  if (!label || label->empty() || *label == "unconfined") return std::nullopt;
  // "profile (mode)"; a label without a mode is enforced.
  std::string_view profile = *label;
  std::string_view mode = "enforce";
  if (profile.ends_with(')')) {
    const auto open = profile.rfind(" (");
    if (open == std::string_view::npos) return std::nullopt;
    // The 3 stands for the space and both parentheses. In "snap.foo.bar (enforce)", 22 bytes with
    // " (" at 12, the mode is 7 bytes from 14, "enforce", and the profile is the first 12.
    mode = profile.substr(open + 2, profile.size() - open - 3);
    profile = profile.substr(0, open);
  }
  // Other modes, such as "complain", which logs and lets the action pass, do not count as
  // confinement.
  if (mode != "enforce" && mode != "kill" && mode != "mixed") return std::nullopt;
  if (profile.empty()) return std::nullopt;
  if (profile.starts_with("snap.")) {
    const std::string_view rest = profile.substr(5);
    // The name runs to the next dot, or to the end without one: "snap.foo_1.bar" gives "foo_1".
    const std::string_view name = rest.substr(0, rest.find('.'));
    return Confinement{Confinement::Kind::snap, isSnapInstanceName(name) ? std::string(name) : std::string(), false};
  }
  return Confinement{Confinement::Kind::appArmor, std::string(profile), false};
}

// Plain ranges keep the answer independent of the locale, and negative char values simply fail.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Returns the first match and looks through every section with that group name. A missing key and
// an empty value both give "", so callers cannot tell them apart.
std::string keyFileValue(std::string_view text, std::string_view group, std::string_view key) {
  bool inGroup = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // The test for ']' comes first: a line of just "[" fails it, so the size minus 2 cannot wrap
      // around.
      inGroup = line.back() == ']' && line.substr(1, line.size() - 2) == group;
      continue;
    }
    if (!inGroup) continue;
    // Splits at the first '=', so the value may hold more of them: "a=b=c" gives "b=c" for "a".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (trim(line.substr(0, equals)) == key) return std::string(trim(line.substr(equals + 1)));
  }
  return {};
}

bool isFlatpakApplicationId(std::string_view id) {
  if (id.empty() || id.size() > 255) return false;
  int elements = 0;
  while (true) {
    const auto dot = id.find('.');
    const std::string_view element = id.substr(0, dot);
    // This also refuses doubled, leading and trailing dots, since each leaves an empty element.
    if (element.empty() || isAsciiDigit(element.front())) return false;
    for (char c : element)
      if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '-') return false;
    ++elements;
    if (dot == std::string_view::npos) break;
    id = id.substr(dot + 1);
  }
  // "org.example.App" has three elements and passes; "org.example" has two and does not.
  return elements >= 3;
}

// Accepts a name of up to 40 bytes, optionally followed by an underscore and a key of up to 10:
// "foo" and "foo_1" pass, "Foo" and "foo_" do not. A second underscore lands in the key and is
// refused there.
bool isSnapInstanceName(std::string_view name) {
  const auto underscore = name.find('_');
  const std::string_view snap = name.substr(0, underscore);
  if (snap.empty() || snap.size() > 40) return false;
  for (char c : snap)
    if (!(c >= 'a' && c <= 'z') && !isAsciiDigit(c) && c != '-') return false;
  if (underscore == std::string_view::npos) return true;
  const std::string_view instanceKey = name.substr(underscore + 1);
  if (instanceKey.empty() || instanceKey.size() > 10) return false;
  for (char c : instanceKey)
    if (!(c >= 'a' && c <= 'z') && !isAsciiDigit(c)) return false;
  return true;
}

Confinement detectConfinement(std::string_view root) {
  const std::string base(root);
  // The order decides when both apply: a Flatpak that also carries an AppArmor label is reported
  // as Flatpak.
  if (auto found = flatpak(base)) return *found;
  if (auto found = appArmor(base)) return *found;
  return {};
}

const Confinement& currentConfinement() {
  // Computed on the first call and kept for the life of the process. The empty root makes the
  // paths start at "/", as in "/.flatpak-info".
  static const Confinement confinement = detectConfinement("");
  return confinement;
}

}  // namespace corvane::platform
