// The outcome of a signing operation: a value, or a message saying why there
// is none. Used by the signing tool, the verifier and the tests alike.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace corvane::platform::codesign {

struct Failure {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T* operator->() const { return &value(); }
  const T& operator*() const& { return value(); }

  // The reason for a failure; empty on success.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(state_).message;
  }

 private:
  std::variant<T, Failure> state_;
};

// A result that carries no value.
using Status = Result<std::monostate>;
inline Status success() { return std::monostate{}; }

}  // namespace corvane::platform::codesign
