/*
 * Both conversions call the system twice, first for the converted length and then to fill a string
 * of exactly that length.
 */
#pragma once
// Conversions between UTF-8, the tool's text form, and Windows' UTF-16.
#if defined(_WIN32)
#include <windows.h>
#include <cstddef>
#include <string>

namespace results_reader {

inline std::wstring widen(const std::string& text) {
  // The system call rejects a length of zero.
  if (text.empty()) return {};
  // The explicit length keeps embedded nulls and adds no terminator; two bytes for é give n = 1.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

inline std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}
}  // namespace results_reader
#endif
