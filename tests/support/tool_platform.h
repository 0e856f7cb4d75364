#pragma once
// What the tests must know of the system the tool under test was built for. The tests run
// on Linux; a Windows build of the tool runs under Wine, through the RESULTS_READER_TOOL
// command ("wine .../results-reader.exe"), on the same databases as the Linux build.
#include <string>
#include <vector>

namespace results_reader {

// True when the tool under test is a Windows program.
bool toolIsWindowsBuild();

// The ObjectBox library's file name on the tool's system.
std::string toolLibraryFileName();

// The environment setting ("NAME=value") that adds `folder` to the system's library search
// of the tool's system: LD_LIBRARY_PATH on Linux; under Wine, WINEPATH, which Wine puts
// before the Windows PATH, with the folder as Wine names it (drive Z: is the root).
std::string librarySearchSetting(const std::string& folder);

// Copies the tool under test's file into `folder` and returns the command that runs the
// copy, which has no library beside it unless one is copied there too.
std::vector<std::string> copyTool(const std::string& folder);

// Copies the library that the tool under test loads, from beside the tool, into `folder`.
void copyToolLibrary(const std::string& folder);

// The temporary folder of the tool under test, where it keeps the copies of older stores:
// for a Linux build a new folder, given to the tool in TMPDIR and removed when the owner
// goes; for a Windows build Wine's own (in WINEPREFIX), which Wine does not take from the
// environment, cleared of the tool's folder when made and when the owner goes (the tests
// under Wine run one at a time in each prefix).
class ToolTemporaryFolder {
public:
  ToolTemporaryFolder();
  // The folder given instead (which the caller makes and removes), the tool's folder of
  // copies in it removed when the owner goes. Under Wine it reaches the tool through
  // cmd.exe, which sets TMP and TEMP for the tool; Wine itself sets them from its settings.
  explicit ToolTemporaryFolder(std::string folder);
  ~ToolTemporaryFolder();
  ToolTemporaryFolder(const ToolTemporaryFolder&) = delete;
  ToolTemporaryFolder& operator=(const ToolTemporaryFolder&) = delete;

  // The command that runs the tool under test with this temporary folder.
  std::vector<std::string> toolCommand() const;
  // The tool's folder of copies in it (it may not exist yet).
  std::string copiesFolder() const;
  // The copies of stores in the tool's folder: the folders that hold a data file.
  std::vector<std::string> copies() const;

private:
  std::string path_;
  bool own_;  // made for the owner, and removed with it
  bool given_ = false;
};

}  // namespace results_reader
