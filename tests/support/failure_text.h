#pragma once
// "This call fails with this text": the first line of the report that the tool would print
// for what `call` raises.
#include <functional>
#include <string>

#include "report/failure.h"

namespace results_reader {

// The text of the Failure that `call` raises, or "no failure" when it returns. Any other
// exception goes on to the test, which fails with it.
inline std::string failureText(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.text();
  }
  return "no failure";
}

}  // namespace results_reader
