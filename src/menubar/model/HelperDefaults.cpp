/*
 * Keeps typed values in one map under one mutex, which each public call holds for its whole lookup
 * or change. A key has a single slot: storing another type replaces the old value, after which the
 * getter for the former type answers none. A check followed by a write is two separate lock holds,
 * so another thread can act in between.
 */
#include "menubar/model/HelperDefaults.h"

namespace corvane::menubar {

template <typename T>
std::optional<T> InMemoryDefaults::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  // A value of another type counts as absent and is not converted: a stored number 1 does not
  // answer flag().
  if (const auto* value = std::get_if<T>(&it->second)) return *value;
  return std::nullopt;
}

std::optional<std::string> InMemoryDefaults::text(std::string_view key) const { return get<std::string>(key); }
std::optional<bool> InMemoryDefaults::flag(std::string_view key) const { return get<bool>(key); }
std::optional<double> InMemoryDefaults::number(std::string_view key) const { return get<double>(key); }

bool InMemoryDefaults::contains(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.find(key) != values_.end();
}

void InMemoryDefaults::setText(std::string_view key, std::string value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), Value(std::move(value)));
}
void InMemoryDefaults::setFlag(std::string_view key, bool value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), Value(value));
}
void InMemoryDefaults::setNumber(std::string_view key, double value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), Value(value));
}
void InMemoryDefaults::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  // Erasing through the iterator avoids building a std::string for the key; a missing key is left
  // alone.
  if (const auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

}  // namespace corvane::menubar
