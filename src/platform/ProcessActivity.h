// Process activities: while one is held the system is kept from idle sleep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::platform {

class ProcessActivity {
 public:
  using Token = std::uint64_t;
  virtual ~ProcessActivity() = default;
  virtual std::optional<Token> begin(std::uint64_t options, std::string reason) = 0;
  virtual void end(Token token) = 0;
};

}  // namespace corvane::platform
