/*
 * Asks for the status of the directory and then of the data.mdb in it, and turns the first unfit
 * answer into a storage failure that names the directory; only a non-empty regular file lets the
 * check return.
 */
#include "store/store_directory.h"

#include "report/failure.h"
#include "store/system/file_system.h"

namespace results_reader {

namespace {

// As it always throws, the cases below that call it need no break: without that, a missing
// directory would run on into the next case.
[[noreturn]] void noDatabase(const std::string& directory, const std::string& why) {
  throw Failure(FailureKind::Storage, "No database in \"" + directory + "\": " + why);
}

}  // namespace

void checkStoreDirectory(const std::string& directory) {
  using Kind = PathStatus::Kind;
  const PathStatus folder = fileSystem().status(directory);
  switch (folder.kind) {
    case Kind::Directory: break;
    case Kind::Missing: noDatabase(directory, "the directory does not exist");
    case Kind::Unknown: noDatabase(directory, "the directory cannot be examined: " + folder.error);
    case Kind::RegularFile:
    case Kind::Other: noDatabase(directory, "it is not a directory");
  }
  const PathStatus data = fileSystem().status(pathInFolder(directory, "data.mdb"));
  switch (data.kind) {
    case Kind::RegularFile:
      // Only the size is looked at: 0 bytes fail, 1 byte passes, whatever the content.
      if (data.size == 0) noDatabase(directory, "its data.mdb is empty");
      return;
    case Kind::Missing:
      // In a directory that is there, only a path that the tool joined badly could be refused.
      if (!data.error.empty()) noDatabase(directory, "its data.mdb cannot be examined: " + data.error);
      noDatabase(directory, "it holds no data.mdb");
    case Kind::Unknown: noDatabase(directory, "its data.mdb cannot be examined: " + data.error);
    case Kind::Directory:
    case Kind::Other: noDatabase(directory, "its data.mdb is not a regular file");
  }
}

}  // namespace results_reader
