/*
 * Hands out numbered tokens and logs begins and ends, with one mutex keeping the log and the
 * active list in step across threads.
 */
#include "support/RecordingProcessActivity.h"

namespace corvane::testing {

std::optional<RecordingProcessActivity::Token> RecordingProcessActivity::begin(std::uint64_t options,
                                                                               std::string reason) {
  std::lock_guard lock(mutex_);
  std::optional<Token> token;
  if (!refusesBegin_) {
    token = Token{nextToken_++};
    active_.push_back(*token);
  }
  // A refused begin is logged without a token and uses up no number: begin, refused begin, begin
  // gives 1, none, 2.
  calls_.push_back({Call::Kind::Begin, options, std::move(reason), token});
  return token;
}

void RecordingProcessActivity::end(Token token) {
  std::lock_guard lock(mutex_);
  calls_.push_back({Call::Kind::End, 0, {}, token});
  // A token that is not active is still logged but erases nothing.
  std::erase(active_, token);
}

void RecordingProcessActivity::setRefusesBegin(bool refuses) {
  std::lock_guard lock(mutex_);
  refusesBegin_ = refuses;
}

std::vector<RecordingProcessActivity::Call> RecordingProcessActivity::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<RecordingProcessActivity::Token> RecordingProcessActivity::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

}  // namespace corvane::testing
