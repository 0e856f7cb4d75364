/* A stand-in for the ObjectBox library on Windows whose first function that the tool calls
 * crashes, by a real fault of the kind that FAKE_OBX_CRASH names: ACCESS_VIOLATION,
 * INT_DIVIDE_BY_ZERO, ILLEGAL_INSTRUCTION, PRIV_INSTRUCTION or BREAKPOINT; by abort() for
 * ABORT; or by raising the exception whose code it gives in hexadecimal ("0xC0000420"). It
 * holds nothing else: the full stand-in
 * (tests/fake_library/), built for Windows beside it, crashes further on, by a used-up
 * stack, where the tool reads. */
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

__declspec(dllexport) const char* obx_version_string(void) { return "5.3.2"; }

__declspec(dllexport) bool obx_version_is_at_least(int major, int minor, int patch) {
  char crash[32] = "";
  GetEnvironmentVariableA("FAKE_OBX_CRASH", crash, sizeof crash);
  if (strcmp(crash, "ACCESS_VIOLATION") == 0) *(volatile int*)0 = 1;
  if (strcmp(crash, "INT_DIVIDE_BY_ZERO") == 0) {
    volatile int dividend = 7, zero = 0;
    dividend = dividend / zero;
  }
  if (strcmp(crash, "ILLEGAL_INSTRUCTION") == 0) __builtin_trap();
  if (strcmp(crash, "PRIV_INSTRUCTION") == 0) __asm__ volatile("hlt");
  if (strcmp(crash, "BREAKPOINT") == 0) __asm__ volatile("int3");
  if (strcmp(crash, "ABORT") == 0) abort();
  if (strncmp(crash, "0x", 2) == 0) RaiseException((DWORD)strtoul(crash + 2, NULL, 16), 0, 0, NULL);
  return major + minor + patch >= 0;
}
