#pragma once
// The leak check that an AddressSanitizer build makes at exit, for a process that ends by
// _exit, which skips it: made where it is called, and nothing in any other build.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace results_reader {

inline void checkForLeaks() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
}

}  // namespace results_reader
