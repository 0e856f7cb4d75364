/*
 * Builds failures as text prefixed by kind, with the call stack of the place that made them, and
 * turns whatever exception is being handled into one.
 */
#include "report/failure.h"

#include <new>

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

std::string textOf(FailureKind kind, std::string_view message) {
  const std::string_view prefix = prefixOf(kind);
  std::string text;
  text.reserve(prefix.size() + message.size());
  return text.append(prefix).append(message);
}

}  // namespace

// Skipping one frame drops this constructor, so the stack starts at the code that creates the
// failure.
Failure::Failure(FailureKind kind, std::string_view message, std::string advice)
    : text_(textOf(kind, message)), advice_(std::move(advice)), stack_(CallStack::capture(1)) {}

Failure currentFailure() noexcept {
  // Both texts fit in a string's own room, so no allocation can fail them.
  try {
    try {
      // Rethrows to sort the exception by type, so a call outside a catch handler ends in
      // std::terminate.
      throw;
    } catch (Failure& failure) {
      // Keeps the stack taken where the failure was made; the cases below capture theirs here,
      // after unwinding from the original throw.
      return std::move(failure);
    } catch (const std::bad_alloc&) {
      return Failure(FailureKind::Other, "Out of Memory");
    } catch (const std::exception& failure) {
      return Failure(FailureKind::Other, failure.what());
    } catch (...) {
      return Failure(FailureKind::Other, "Unknown failure");
    }
  } catch (...) {
    // The exception's own text could not be copied.
    return Failure(FailureKind::Other, "Out of Memory");
  }
}

}  // namespace results_reader
