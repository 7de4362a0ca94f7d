# Shared by scripts/run and scripts/test: installs what is missing and builds.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Debian 12 packages the project builds and tests with.
CORVANE_PACKAGES=(
  g++ cmake ninja-build pkg-config git
  libssl-dev nlohmann-json3-dev libsystemd-dev libicu-dev libplist-dev
  libvips-dev libexif-dev liblcms2-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  dbus passwd e2fsprogs libglib2.0-bin locales
  qt6-base-dev qt6-declarative-dev qt6-svg-dev libglib2.0-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window
  fonts-dejavu-core
  # The status item's tests and the panel's benchmark: an X server without a
  # screen, an XEmbed tray host, X11 look-ups, and the desktop settings schema.
  xvfb trayer libxcb1-dev gsettings-desktop-schemas
  # The status item's tests with the desktop's own tray hosts: a
  # status-notifier watcher and a host that draws pictures as they are, and a
  # desktop panel with a watcher, a host and an XEmbed tray of its own.
  haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils xfce4-panel xfconf
)

log() { printf '==> %s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_dependencies() {
  local missing=()
  for pkg in "${CORVANE_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    log "all packages present"
    return
  fi
  log "installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build_preset PRESET [TARGET...]: all targets unless some are named.
build_preset() {
  local preset="$1"
  shift
  log "configuring and building preset '$preset'"
  cmake --preset "$preset" -S "$ROOT" >/dev/null
  if [ "$#" -gt 0 ]; then
    cmake --build --preset "$preset" --target "$@"
  else
    cmake --build --preset "$preset"
  fi
}

# The ctest regular expression that selects the test suites defined in the
# given folders of tests/ and their sub-folders (parameterised instances
# included).
test_suites_of() {
  local suites
  suites="$(cd "$ROOT/tests" && find "$@" -name '*.cpp' -exec cat {} + |
    sed -nE 's/^(TEST|TEST_F|TEST_P|TYPED_TEST)\( *([A-Za-z0-9_]+).*/\2/p' | sort -u | paste -sd'|')"
  printf '^([A-Za-z0-9_]+/)?(%s)\\.' "$suites"
}
