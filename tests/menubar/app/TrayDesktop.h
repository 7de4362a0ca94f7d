// A small desktop for the status-item tests: child programs owned by the
// test (killed with it), an X server without a screen (Xvfb), a tray host
// (trayer) and the fake status-notifier watcher, plus the X11 look-ups that
// find an embedded icon and read its pixels.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QtGui/QImage>
#include <nlohmann/json.hpp>

namespace corvane::menubar::testing {

// The test's own environment values that sanitizer builds need passed on.
inline std::vector<std::string> sanitizerEnvironment() {
  std::vector<std::string> env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

// A program started by the test in its own process group; ended (the whole
// group) when the object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  // stderr (and stdout) go to logFile; keepFd, when given, stays open in
  // the child as descriptor 3.
  ChildProcess(std::vector<std::string> args, std::vector<std::string> env, const std::string& logFile,
               int keepFd = -1) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChildProcess() { stop(); }
  ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
      stop();
      pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
  }

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits, up to a ceiling, for the condition.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds ceiling) {
  const auto end = std::chrono::steady_clock::now() + ceiling;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Why a program the test needs cannot run here; none when it can.
inline std::optional<std::string> missingProgram(const std::string& path, const std::string& package) {
  if (::access(path.c_str(), X_OK) == 0) return std::nullopt;
  return path + " is missing (Debian package " + package + "; scripts/test installs it)";
}

// An X server without a screen, on a display number it picks itself.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& folder) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    server_ = ChildProcess({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp",
                            "-noreset"},
                           {"PATH=/usr/bin:/bin"}, folder + "/xvfb.log", pipe[1]);
    ::close(pipe[1]);
    std::string number;
    char c = 0;
    // The server writes its display number once it accepts clients.
    while (::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  bool ready() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

 private:
  ChildProcess server_;
  std::string name_;
};

// The fake status-notifier watcher on a bus; its log holds one line per
// item registration.
class NotifierWatcherProcess {
 public:
  NotifierWatcherProcess(const std::string& folder, const std::string& busAddress)
      : log_(folder + "/watcher.log"), ready_(folder + "/watcher.address") {
    std::filesystem::remove(ready_);
    auto env = sanitizerEnvironment();
    env.insert(env.end(), {"PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + busAddress});
    process_ = ChildProcess({CORVANE_FAKE_STATUS_NOTIFIER_WATCHER, "--log", log_, "--address-file", ready_}, env,
                            folder + "/watcher.err");
  }
  // The watcher owns its name on the bus.
  bool waitUntilServing() const {
    return waitFor([this] { return std::filesystem::exists(ready_); }, std::chrono::seconds(30));
  }
  std::vector<nlohmann::json> registrations() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(nlohmann::json::parse(line)["registered"]);
    return lines;
  }
  void stop() { process_.stop(); }

 private:
  std::string log_;
  std::string ready_;
  ChildProcess process_;
};

// A connection of the test's own to the X server.
class XConnection {
 public:
  explicit XConnection(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {}
  ~XConnection() { xcb_disconnect(connection_); }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  bool ok() const { return xcb_connection_has_error(connection_) == 0; }
  xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

  // The window's class (the second string of WM_CLASS).
  std::string windowClass(xcb_window_t window) const {
    auto cookie = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    if (reply == nullptr) return {};
    const auto* text = static_cast<const char*>(xcb_get_property_value(reply));
    const std::string value(text, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    const auto nul = value.find('\0');
    if (nul == std::string::npos) return {};
    return value.substr(nul + 1, value.find('\0', nul + 1) - nul - 1);
  }

  std::vector<xcb_window_t> children(xcb_window_t window) const {
    xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    if (reply == nullptr) return {};
    const xcb_window_t* list = xcb_query_tree_children(reply);
    std::vector<xcb_window_t> result(list, list + xcb_query_tree_children_length(reply));
    std::free(reply);
    return result;
  }

  bool viewable(xcb_window_t window) const {
    auto* reply = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    if (reply == nullptr) return false;
    const bool shown = reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
  }

  // A viewable window of the class, found below a top-level window of the
  // other class (that is, embedded in it).
  std::optional<xcb_window_t> embeddedWindow(const std::string& hostClass, const std::string& iconClass) const {
    for (xcb_window_t top : children(root())) {
      if (windowClass(top) != hostClass) continue;
      if (auto found = findBelow(top, iconClass)) return found;
    }
    return std::nullopt;
  }

  // A viewable top-level window of the class.
  std::optional<xcb_window_t> topLevel(const std::string& windowClass) const {
    for (xcb_window_t top : children(root()))
      if (this->windowClass(top) == windowClass && viewable(top)) return top;
    return std::nullopt;
  }

  // The windows below the top-level windows of the host's class, all of
  // them (an empty slot of a tray is a window too).
  std::vector<xcb_window_t> windowsBelow(const std::string& hostClass) const {
    std::vector<xcb_window_t> found;
    for (xcb_window_t top : children(root()))
      if (windowClass(top) == hostClass) collectBelow(top, found);
    return found;
  }

  // A press of the first button on the window, as the server would send
  // it (the window's owner sees no difference but the event's send flag).
  bool press(xcb_window_t window) const {
    const auto at = position(window);
    if (!at) return false;
    xcb_button_press_event_t event{};
    event.response_type = XCB_BUTTON_PRESS;
    event.detail = 1;
    event.root = root();
    event.event = window;
    event.root_x = static_cast<std::int16_t>(at->first + 4);
    event.root_y = static_cast<std::int16_t>(at->second + 4);
    event.event_x = 4;
    event.event_y = 4;
    event.same_screen = 1;
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_send_event_checked(connection_, 0, window, XCB_EVENT_MASK_BUTTON_PRESS,
                                            reinterpret_cast<const char*>(&event)));
    std::free(error);
    return error == nullptr;
  }

  // The screen's pixels where the window is.
  QImage grabWindow(xcb_window_t window) const {
    const auto at = position(window);
    const auto extent = size(window);
    if (!at || !extent) return {};
    return grab(at->first, at->second, extent->first, extent->second);
  }

  // Where the window is on the screen.
  std::optional<std::pair<int, int>> position(xcb_window_t window) const {
    auto* reply = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root(), 0, 0), nullptr);
    if (reply == nullptr) return std::nullopt;
    std::pair<int, int> at{reply->dst_x, reply->dst_y};
    std::free(reply);
    return at;
  }
  std::optional<std::pair<int, int>> size(xcb_window_t window) const {
    auto* reply = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (reply == nullptr) return std::nullopt;
    std::pair<int, int> extent{reply->width, reply->height};
    std::free(reply);
    return extent;
  }

  // Sets the colours a tray names for its icons on the tray of the screen
  // (foreground only; the others black), as a desktop panel does.
  bool setTrayColors(int screen, QColor foreground) const {
    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S" + std::to_string(screen));
    const xcb_atom_t colors = atom("_NET_SYSTEM_TRAY_COLORS");
    auto* owner = xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr);
    if (owner == nullptr) return false;
    const xcb_window_t tray = owner->owner;
    std::free(owner);
    if (tray == XCB_WINDOW_NONE) return false;
    std::uint32_t values[12] = {};
    values[0] = static_cast<std::uint32_t>(foreground.red() * 257);
    values[1] = static_cast<std::uint32_t>(foreground.green() * 257);
    values[2] = static_cast<std::uint32_t>(foreground.blue() * 257);
    xcb_generic_error_t* error = xcb_request_check(
        connection_,
        xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, tray, colors, XCB_ATOM_CARDINAL, 32, 12, values));
    std::free(error);
    return error == nullptr;
  }

  // The screen's pixels in the rectangle (24-bit TrueColor).
  QImage grab(int x, int y, int width, int height) const {
    auto* reply = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr);
    if (reply == nullptr) return {};
    QImage image(width, height, QImage::Format_RGB32);
    const auto* data = xcb_get_image_data(reply);
    if (xcb_get_image_data_length(reply) >= width * height * 4) {
      for (int row = 0; row < height; ++row) std::memcpy(image.scanLine(row), data + row * width * 4, width * 4);
    }
    std::free(reply);
    return image;
  }

 private:
  xcb_atom_t atom(const std::string& name) const {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (reply == nullptr) return static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
  }

  void collectBelow(xcb_window_t window, std::vector<xcb_window_t>& found) const {
    for (xcb_window_t child : children(window)) {
      found.push_back(child);
      collectBelow(child, found);
    }
  }

  std::optional<xcb_window_t> findBelow(xcb_window_t window, const std::string& iconClass) const {
    for (xcb_window_t child : children(window)) {
      if (windowClass(child) == iconClass && viewable(child)) return child;
      if (auto found = findBelow(child, iconClass)) return found;
    }
    return std::nullopt;
  }

  xcb_connection_t* connection_;
};

}  // namespace corvane::menubar::testing
