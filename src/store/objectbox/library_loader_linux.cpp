#include "store/objectbox/library_loader.h"

#include <dlfcn.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace results_reader {

bool LoadedLibrary::open(const std::string& path, std::string& error) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* text = dlerror();
    error = text != nullptr ? text : "unknown error";
    return false;
  }
  return true;
}

void* LoadedLibrary::symbol(const char* name, std::string& error) const {
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    const char* text = dlerror();
    error = text != nullptr ? text : "undefined symbol";
  }
  return address;
}

namespace {

// The executable's file, links resolved; empty where it cannot be found.
std::string executableFile() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n > 0 && static_cast<std::size_t>(n) < path.size()) {
    path.resize(static_cast<std::size_t>(n));
    return path;
  }
  // Where /proc is not mounted (a bare chroot or container), the path that the program
  // was started by, as execve was given it: absolute, or relative to the working directory
  // the tool started in and never leaves. argv[0], and dladdr's name for the executable,
  // which is argv[0], are whatever the caller chose, a bare name for a program found
  // through PATH.
  const auto* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (started == nullptr) return {};
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(started, nullptr), &std::free);
  return resolved != nullptr ? std::string(resolved.get()) : std::string();
}

}  // namespace

std::string executableFolder() {
  const std::string path = executableFile();
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char* executableFolderUnknown() {
  return "neither /proc/self/exe (is /proc mounted?) nor the path it was started by names its file";
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const char* objectboxLibraryFileName() { return "libobjectbox.so"; }

}  // namespace results_reader
