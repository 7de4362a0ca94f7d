// A small thread-safe map that forgets its oldest entries beyond a capacity.
// Backs the digest and signature caches of the verifier.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace corvane::platform::codesign {

template <class Key, class Value>
class BoundedMap {
 public:
  explicit BoundedMap(std::size_t capacity) : capacity_(capacity) {}

  std::optional<Value> find(const Key& key) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

  void insert(const Key& key, const Value& value) {
    std::lock_guard lock(mutex_);
    if (capacity_ == 0 || !entries_.emplace(key, value).second) return;
    order_.push_back(key);
    if (order_.size() > capacity_) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  mutable std::mutex mutex_;
  const std::size_t capacity_;
  std::map<Key, Value> entries_;
  std::deque<Key> order_;
};

}  // namespace corvane::platform::codesign
