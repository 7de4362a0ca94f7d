// An in-process notification centre: observers register for a name and are
// called, on the posting thread, for every post of that name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane::platform {

class NotificationCenter {
 public:
  using Observer = std::function<void()>;
  using Token = std::uint64_t;

  Token addObserver(std::string name, Observer observer);
  void removeObserver(Token token);
  // Calls every observer of the name; observers may add or remove observers.
  void post(std::string_view name);

  // The process's default centre, created on first use and never destroyed.
  static NotificationCenter& defaultCenter();

 private:
  struct Entry {
    std::string name;
    Observer observer;
  };
  std::mutex mutex_;
  std::map<Token, Entry> observers_;
  Token next_ = 1;
};

namespace notifications {
inline constexpr std::string_view clientConnected = "CorvaneHelper.clientConnected";
inline constexpr std::string_view openSetup = "CorvaneHelper.openSetup";
}  // namespace notifications

}  // namespace corvane::platform
