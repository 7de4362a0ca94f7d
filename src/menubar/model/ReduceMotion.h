// The desktop's accessibility setting to reduce motion, read live: the
// carousel's page changes and the setup view's switch preview follow it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace corvane::menubar {

// xdg-desktop-portal "org.freedesktop.appearance" "reduced-motion": 1 asks
// for reduced motion, 0 has no preference; anything else says nothing.
std::optional<bool> reduceMotionFromPortal(std::uint32_t value);
// GSettings "org.gnome.desktop.interface" "enable-animations": animations
// switched off mean reduced motion.
inline bool reduceMotionFromAnimationsEnabled(bool enableAnimations) { return !enableAnimations; }

class ReduceMotionSetting {
 public:
  virtual ~ReduceMotionSetting() = default;
  // The current value; cheap (no system call), asked for on every page step.
  virtual bool reduceMotion() const = 0;
  // Calls onChange (on the main thread) after the value changed.
  virtual void observe(std::function<void()> onChange) = 0;
};

// A setting that never changes (tests, benchmarks).
class FixedReduceMotion final : public ReduceMotionSetting {
 public:
  explicit FixedReduceMotion(bool value) : value_(value) {}
  bool reduceMotion() const override { return value_; }
  void observe(std::function<void()>) override {}

 private:
  bool value_;
};

}  // namespace corvane::menubar
