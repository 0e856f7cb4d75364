/*
 * Builds the `Failure` for a library call that went wrong. The entry points differ in what they
 * fall back on when the library gave neither code nor message; otherwise they put the context
 * before the message and let `byCode` choose the kind.
 */
#include "store/objectbox/objectbox_error.h"

namespace results_reader {

namespace {

std::string withContext(std::string_view context, const std::string& message) {
  if (context.empty()) return message;
  return std::string(context) + ": " + message;
}

std::string withCode(const std::string& message, int code) {
  return message + " (OBX_ERROR code " + std::to_string(code) + ")";
}

// Some codes pass the message through bare; the others append the code. For example, 10001 with
// "x" gives BadState and "x (OBX_ERROR code 10001)".
Failure byCode(int code, const std::string& message) {
  switch (code) {
    case 0:
    case 10004:
    case 10201:
    case 10501: return Failure(FailureKind::ObjectBox, message);
    case 10001: return Failure(FailureKind::BadState, withCode(message, code));
    case 10002: return Failure(FailureKind::InvalidArgument, withCode(message, code));
    default: return Failure(FailureKind::Storage, withCode(message, code));
  }
}

}  // namespace

NativeError lastNativeError() { return nativeError(obx().obx_last_error_code(), obx().obx_last_error_message()); }

Failure statusFailure(int status, std::string_view context, NativeError error) {
  // Status 5 with no error recorded becomes code 5 and "5: Unknown native error", so `byCode`
  // still has a code to go by.
  if (error.code == 0 && error.message.empty()) error = {status, std::to_string(status) + ": Unknown native error"};
  return byCode(error.code, withContext(context, error.message));
}

Failure missingHandleFailure(std::string_view context, NativeError error) {
  // With no status to fall back on, the context alone is the message.
  if (error.code == 0 && error.message.empty())
    return Failure(FailureKind::ObjectBox, context.empty() ? "unknown error" : std::string(context));
  return byCode(error.code, withContext(context, error.message));
}

Failure storeOpenFailure(NativeError error) {
  constexpr std::string_view context = "failed to create store";
  const std::string message = withContext(context, error.message);
  // The text itself must carry all three marks; other refusals take the ordinary path below.
  if (message.find("10199") != std::string::npos && message.find("Dir does not exist") != std::string::npos &&
      (message.ends_with(" (13)") || message.ends_with(" (30)")))
    return Failure(FailureKind::ObjectBox,
                   message +
                       " - this usually indicates a problem with permissions; "
                       "this tool must be able to read the database directory and its data.mdb, "
                       "and to write the lock file lock.mdb there");
  return missingHandleFailure(context, std::move(error));
}

}  // namespace results_reader
