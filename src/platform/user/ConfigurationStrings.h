// The system's configuration strings (confstr), behind an interface: Linux
// has no names for the per-user folders the original platform keeps there.
#pragma once

#include <cstddef>

namespace corvane::platform {

// The names under which the original platform gives the per-user temporary
// and cache folders.
inline constexpr int kDarwinUserTempDirectoryName = 65537;
inline constexpr int kDarwinUserCacheDirectoryName = 65538;

class ConfigurationStrings {
 public:
  virtual ~ConfigurationStrings() = default;
  // As confstr: writes at most size bytes of the value, NUL-terminated, into
  // the buffer and returns the length the whole value needs including its
  // NUL; 0 when there is no such value.
  virtual std::size_t read(int name, char* buffer, std::size_t size) const = 0;
};

// Linux has no per-user cache folder of this kind: every value is missing.
class NoConfigurationStrings final : public ConfigurationStrings {
 public:
  std::size_t read(int, char*, std::size_t) const override { return 0; }
};

// The Linux answers: the per-user temporary folder is $TMPDIR, or "/tmp"
// when that is unset or empty; there is no per-user cache folder.
class LinuxConfigurationStrings final : public ConfigurationStrings {
 public:
  std::size_t read(int name, char* buffer, std::size_t size) const override;
};

const ConfigurationStrings& systemConfigurationStrings();

}  // namespace corvane::platform
