#pragma once
// The one kind of exception the tool raises. A failure carries the text of its report's first
// line (its kind's prefix, then its message) and the call stack where it was raised; a few
// also carry a line of advice, which the report prints before the failure's own line.
#include <exception>
#include <string>
#include <string_view>

#include "report/call_stack.h"

namespace results_reader {

enum class FailureKind {
  Format,  // "FormatException: "
  BadState,  // "Bad state: "
  InvalidArgument,  // "Invalid argument(s): "
  UnsupportedOperation,  // "Unsupported operation: "
  ObjectBox,  // "ObjectBoxException: "
  Storage,  // "StorageException: "
  Range,  // "RangeError: "
  Other,  // the message is the whole description
};

class Failure : public std::exception {
public:
  Failure(FailureKind kind, std::string_view message, std::string advice = {});

  const std::string& text() const noexcept { return text_; }
  // What the user can do about it, for the line before the text; empty for most failures.
  const std::string& advice() const noexcept { return advice_; }
  const CallStack& stack() const noexcept { return stack_; }
  const char* what() const noexcept override { return text_.c_str(); }

private:
  std::string text_;
  std::string advice_;
  CallStack stack_;
};

// The failure being handled, called inside a catch block: a Failure as it was raised, and
// anything else as the report names it ("Out of Memory", the exception's own text, or
// "Unknown failure"), with the stack of this call. Making it allocates nothing that a
// failure to allocate could stop.
Failure currentFailure() noexcept;

}  // namespace results_reader
