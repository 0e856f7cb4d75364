/*
 * Loads the ObjectBox library once for the process and fills the function table from it. Whichever
 * of `obx()` and `obxSymbol()` is called first sets off the load through one shared static. The
 * load picks a path, opens it, checks the version and then resolves the table by name, and a step
 * that fails throws a `Failure`.
 */
#include "store/objectbox/objectbox_api.h"

#include <string>

#include "report/call_stack.h"
#include "report/failure.h"
#include "store/objectbox/library_loader.h"

namespace results_reader {

namespace {

// The pointers in `api` lead into the code of `library`, so the two are kept together.
struct Loaded {
  LoadedLibrary library;
  ObxApi api;
};

// `Fn` is taken from the table's member, so the cast gives the type declared there; nothing
// compares it with the library's real signature.
template <class Fn>
void resolve(const LoadedLibrary& library, const char* name, Fn& target) {
  std::string error;
  void* address = library.symbol(name, error);
  if (address == nullptr)
    throw Failure(FailureKind::InvalidArgument, std::string("Failed to lookup symbol '") + name + "': " + error);
  target = reinterpret_cast<Fn>(address);
}

// The library is looked for beside the executable, then by its bare name through the
// system's search. The working directory is never searched: a file planted there must
// not run inside the tool.
Loaded load() {
  const char* libraryFileName = objectboxLibraryFileName();
  Loaded loaded;
  const std::string folder = executableFolder();
  const std::string besideTool = folder + libraryFileName;
  // An empty folder makes `besideTool` the bare name, which `fileExists` would look up in the
  // working directory, so emptiness is tested first.
  const std::string path = !folder.empty() && fileExists(besideTool) ? besideTool : libraryFileName;
  std::string error;
  if (!loaded.library.open(path, error)) {
    const std::string where =
        folder.empty() ? std::string("This tool's own folder could not be found (") + executableFolderUnknown() +
                             "), so it was looked for only as " + libraryFileName
                       : "It is looked for as " + besideTool + " beside this tool, then as " + libraryFileName;
    std::string advice = "Failed to load ObjectBox library. " + where +
                         " through the system's library search (never in the working directory). "
                         "Put the ObjectBox C library, version 0.18.0 or later (the objectbox-clib "
                         "package of the Python package registry), " +
                         (folder.empty() ? "where that search finds it." : "beside the tool.");
    throw Failure(FailureKind::InvalidArgument, "Failed to load dynamic library '" + path + "': " + error,
                  std::move(advice));
  }
  ObxApi& api = loaded.api;
  // The two version functions come before the rest: a library that is too old is then reported by
  // its version, not by the first newer function it lacks.
  resolve(loaded.library, "obx_version_is_at_least", api.obx_version_is_at_least);
  CallStack::noteLibrary(reinterpret_cast<const void*>(api.obx_version_is_at_least));
  resolve(loaded.library, "obx_version_string", api.obx_version_string);
  if (!api.obx_version_is_at_least(0, 18, 0))
    throw Failure(FailureKind::UnsupportedOperation,
                  std::string("Loaded ObjectBox core dynamic library has unsupported version ") +
                      api.obx_version_string() + ", expected ^0.18.0");
#define OBX_RESOLVE(ret, name, params) resolve(loaded.library, #name, api.name);
  OBX_FUNCTIONS(OBX_RESOLVE)
#undef OBX_RESOLVE
  return loaded;
}

const Loaded& loadedLibrary() {
  // A failed load throws out of the initialiser, so the next call tries again.
  static const Loaded loaded = load();
  return loaded;
}

}  // namespace

const ObxApi& obx() { return loadedLibrary().api; }

// `error` is dropped: a missing name shows as null alone, while a failed load still throws.
void* obxSymbol(const char* name) {
  std::string error;
  return loadedLibrary().library.symbol(name, error);
}

}  // namespace results_reader
