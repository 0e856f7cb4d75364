#pragma once
// Reading the start of a file that other processes hold open and write meanwhile (the
// store's data file and lock file): it is opened for reading only, sharing every access with
// them, and nothing is written or locked. The handle is the system's own (a descriptor on
// Linux, a HANDLE on Windows).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace results_reader {

inline constexpr std::intptr_t noSharedFile = -1;

// Opens the file at `path` (UTF-8); noSharedFile, with the system's reason in `error`,
// where it cannot be opened.
std::intptr_t openSharedFile(const std::string& path, std::string& error);
void closeSharedFile(std::intptr_t file) noexcept;

// Up to `length` bytes from the file's start, fewer where it is shorter; empty, with the
// system's reason in `error`, where it cannot be read.
std::optional<std::string> readSharedFileStart(std::intptr_t file, std::size_t length, std::string& error);

// The file's size; empty, with the system's reason in `error`, where it cannot be told.
std::optional<std::uint64_t> sharedFileSize(std::intptr_t file, std::string& error);

}  // namespace results_reader
