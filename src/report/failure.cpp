#include "report/failure.h"

namespace results_reader {

namespace {

std::string_view prefixOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::Format: return "FormatException: ";
    case FailureKind::BadState: return "Bad state: ";
    case FailureKind::InvalidArgument: return "Invalid argument(s): ";
    case FailureKind::UnsupportedOperation: return "Unsupported operation: ";
    case FailureKind::ObjectBox: return "ObjectBoxException: ";
    case FailureKind::Storage: return "StorageException: ";
    case FailureKind::Range: return "RangeError: ";
    case FailureKind::Other: return "";
  }
  return "";
}

}  // namespace

Failure::Failure(FailureKind kind, std::string message)
    : kind_(kind),
      message_(std::move(message)),
      text_(std::string(prefixOf(kind)) + message_),
      stack_(CallStack::capture(1)) {}

}  // namespace results_reader
