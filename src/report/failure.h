#pragma once
// The one kind of exception the tool raises. A failure carries its kind, its message and
// the call stack where it was raised; `text()` is the first line of the failure report.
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
  Failure(FailureKind kind, std::string message);

  FailureKind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  const std::string& text() const noexcept { return text_; }
  const CallStack& stack() const noexcept { return stack_; }
  const char* what() const noexcept override { return text_.c_str(); }

private:
  FailureKind kind_;
  std::string message_;
  std::string text_;
  CallStack stack_;
};

}  // namespace results_reader
