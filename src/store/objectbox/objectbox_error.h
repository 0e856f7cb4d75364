#pragma once
// Turns a failed library call into the tool's failure. The library's own code and message
// (its last error, or the model's or query builder's while they are built) decide the
// failure's kind; the step's context, when it has one, leads the message.
#include <string>
#include <string_view>

#include "report/failure.h"
#include "store/objectbox/objectbox_api.h"

namespace results_reader {

struct NativeError {
  int code = 0;
  std::string message;
};

// An error as the library reports it: a code and a message that may be null.
inline NativeError nativeError(int code, const char* message) { return {code, message != nullptr ? message : ""}; }

// The thread's last error, as the library reports it.
NativeError lastNativeError();

// The failure for a call that returned the non-zero status `status`.
Failure statusFailure(int status, std::string_view context, NativeError error);
// The failure for a call that returned no handle.
Failure missingHandleFailure(std::string_view context, NativeError error);

// Checks a status against the thread's last error.
inline void checkStatus(obx_err status, std::string_view context = {}) {
  if (status != 0) throw statusFailure(status, context, lastNativeError());
}

// Checks a returned handle against the thread's last error.
template <class T>
T* checkHandle(T* handle, std::string_view context = {}) {
  if (handle == nullptr) throw missingHandleFailure(context, lastNativeError());
  return handle;
}

// A failed store opening; one that permissions prevent says what the tool must be allowed.
Failure storeOpenFailure(NativeError error);

}  // namespace results_reader
