#pragma once
// A value, or the failure that kept it from being made. Work done in another order than the
// report's (one query for many answers, reads on other threads) keeps each result as an
// outcome, so that its failure waits its turn; `value()` raises the failure when it comes.
#include <type_traits>
#include <utility>
#include <variant>

#include "report/failure.h"

namespace results_reader {

template <class T>
class Outcome {
public:
  Outcome(T value) : state_(std::move(value)) {}
  Outcome(Failure failure) : state_(std::move(failure)) {}

  // What `make()` returns, or whatever it raises, as a failure.
  template <class Make>
  static Outcome of(Make&& make) noexcept {
    try {
      return Outcome(std::forward<Make>(make)());
    } catch (...) {
      return Outcome(currentFailure());
    }
  }

  bool failed() const noexcept { return std::holds_alternative<Failure>(state_); }
  // The failure; null for a value.
  const Failure* failure() const noexcept { return std::get_if<Failure>(&state_); }

  // The value; raises the failure instead.
  const T& value() const& {
    if (const Failure* failure = this->failure()) throw *failure;
    return std::get<T>(state_);
  }
  T& value() & {
    if (const Failure* failure = this->failure()) throw *failure;
    return std::get<T>(state_);
  }
  T value() && {
    if (Failure* failure = std::get_if<Failure>(&state_)) throw std::move(*failure);
    return std::move(std::get<T>(state_));
  }

private:
  static_assert(!std::is_same_v<T, Failure>);
  std::variant<T, Failure> state_;
};

}  // namespace results_reader
