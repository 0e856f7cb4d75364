#pragma once
// The system's own text for a Windows error code, in UTF-8 like everything the tool prints
// (the ANSI form would be in the system's code page).
#include <windows.h>

#include <string>

#include "text/windows_utf16.h"

namespace results_reader {

inline std::string systemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string message = n > 0 ? narrow(std::wstring(text, n)) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message + " (error code: " + std::to_string(code) + ")";
}

}  // namespace results_reader
