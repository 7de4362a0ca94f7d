// A process activity for tests: records every begin and end with its
// options, reason and token, and holds nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/ProcessActivity.h"

namespace corvane::testing {

class RecordingProcessActivity final : public platform::ProcessActivity {
 public:
  struct Call {
    enum class Kind { Begin, End };
    Kind kind = Kind::Begin;
    std::uint64_t options = 0;   // begin only
    std::string reason;          // begin only
    std::optional<Token> token;  // the token given by begin (none when refused) or ended
    friend bool operator==(const Call&, const Call&) = default;
  };

  std::optional<Token> begin(std::uint64_t options, std::string reason) override;
  void end(Token token) override;

  // While set, begin records the call and gives none.
  void setRefusesBegin(bool refuses);
  std::vector<Call> calls() const;
  // Tokens begun and not yet ended, oldest first.
  std::vector<Token> active() const;

 private:
  mutable std::mutex mutex_;
  bool refusesBegin_ = false;
  std::uint64_t nextToken_ = 1;
  std::vector<Call> calls_;
  std::vector<Token> active_;
};

}  // namespace corvane::testing
