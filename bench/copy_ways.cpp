// Times the tool's ways of copying a store's data file (store/system/copies_folder.h)
// from FILE into FOLDER, each tried first in turn, with the way the file systems took and
// the space the copy took from its file system (a clone shares the original's blocks). FILE is read once before, so
// that each way finds it cached.
//   copy-ways FILE FOLDER [RUNS]     (RUNS: the copies timed per way, default 3; the median)
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "store/system/copies_folder.h"

using namespace results_reader;

using FileSystemState = struct statvfs;

// The free space of the folder's file system once every change to it is written: a file
// system may allocate blocks at write-back (XFS), or free them later (XFS).
void settled(const std::string& folder, FileSystemState& state) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  syncfs(fd);
  close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  statvfs(folder.c_str(), &state);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: copy-ways FILE FOLDER [RUNS]\n");
    return 2;
  }
  const std::string from = argv[1], folder = argv[2];
  const int runs = argc > 3 ? std::stoi(argv[3]) : 3;
  {
    std::ifstream in(from, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
    }
  }
  const double megabytes = static_cast<double>(std::filesystem::file_size(from)) / 1e6;
  const char* names[] = {"clone (FICLONE)", "within the kernel (copy_file_range)", "through a buffer (read/write)"};
  const CopyWay ways[] = {CopyWay::Clone, CopyWay::WithinTheKernel, CopyWay::ThroughABuffer};
  for (int w = 0; w < 3; ++w) {
    std::vector<double> times;
    CopyWay taken = ways[w];
    double space = 0;
    for (int run = 0; run < runs; ++run) {
      const std::string to = folder + "/copy-ways-copy";
      std::filesystem::remove(to);
      FileSystemState before{}, after{};
      settled(folder, before);
      const auto start = std::chrono::steady_clock::now();
      try {
        taken = copyFile("bench", from, to, ways[w]);
      } catch (const Failure& failure) {
        std::printf("%s: %s\n", names[w], failure.text().c_str());
        return 1;
      }
      times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      settled(folder, after);
      space = (static_cast<double>(before.f_bfree) - static_cast<double>(after.f_bfree)) *
              static_cast<double>(before.f_frsize) / 1e6;
      std::filesystem::remove(to);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%-38s took %-38s %8.1f ms  %7.0f MB/s  %6.0f MB of space taken\n", names[w],
                names[static_cast<int>(taken)], median * 1e3, megabytes / median, space);
  }
  return 0;
}
