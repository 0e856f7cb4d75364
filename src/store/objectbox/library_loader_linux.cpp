#include "store/objectbox/library_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string executableFolder() {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return {};
  path.resize(static_cast<std::size_t>(n));
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const char* objectboxLibraryFileName() { return "libobjectbox.so"; }

}  // namespace results_reader
