#pragma once
// The first bytes of a file of the store that the writing software may hold open and write
// meanwhile, read without writing or locking anything, with the file's size as they were read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace results_reader {

struct FileStart {
  std::string bytes;  // the first bytes asked for, fewer where the file is shorter
  std::uint64_t fileSize = 0;  // the file's size as they were read

  bool operator==(const FileStart&) const = default;
};

// Reads up to `length` bytes from the start of the file at `path` (UTF-8). Empty, with the
// system's reason in `error`, where the file cannot be read.
std::optional<FileStart> readFileStart(const std::string& path, std::size_t length, std::string& error);

}  // namespace results_reader
