#pragma once
// Opens a shared library and looks up its symbols, each system's way (library_loader_linux.cpp,
// library_loader_windows.cpp). Libraries stay loaded until the process
// ends: the tool keeps the database library for the whole run.
#include <string>

namespace results_reader {

class LoadedLibrary {
public:
  // Opens the library at `path` (a bare name goes through the system's search, which on
  // Windows leaves the working directory out). Returns false and sets `error` on failure.
  bool open(const std::string& path, std::string& error);
  // The symbol's address, or null with `error` set.
  void* symbol(const char* name, std::string& error) const;

private:
  void* handle_ = nullptr;
};

// The folder that holds the running executable, with a trailing separator; empty if unknown.
std::string executableFolder();
// Why the folder can be unknown on this system: what could not be read.
const char* executableFolderUnknown();

bool fileExists(const std::string& path);

// The database library's file name on this system.
const char* objectboxLibraryFileName();

}  // namespace results_reader
