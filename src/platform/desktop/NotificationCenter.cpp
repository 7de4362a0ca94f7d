/*
 * Keeps observers in a map by token, under a mutex, and calls those whose name equals the posted
 * one. Tokens count up from 1 and the map is walked in that order, so observers run in order of
 * registration.
 */
#include "platform/desktop/NotificationCenter.h"

#include <vector>

namespace corvane::platform {

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer) {
  std::lock_guard lock(mutex_);
  const Token token = next_++;
  observers_.emplace(token, Entry{std::move(name), std::move(observer)});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
}

void NotificationCenter::post(std::string_view name) {
  std::vector<Observer> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, entry] : observers_)
      if (entry.name == name) matching.push_back(entry.observer);
  }
  // Runs on copies with the lock released: an observer that adds or removes would otherwise lock
  // the same mutex again. One removed during the post may still be called.
  for (const auto& observer : matching) observer();
}

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter;  // never destroyed
  return *center;
}

}  // namespace corvane::platform
