// The meta pages of a data file are read at the page size that meta page 0 records, so that
// on a store made where pages are larger than 4 KiB a commit, which may write the second
// meta page alone, still changes what was read.
#include "store/copy/meta_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "tool_process.h"

using namespace results_reader;

namespace {

// A data file of four pages of `pageSize` bytes whose page 0 begins as the engine's meta
// page does: the mark at 16, the page size at 40; `mark` and `recorded` in place of them.
std::string dataFile(std::uint32_t pageSize, std::uint32_t mark = 0xBEEFC0DE, std::uint32_t recorded = 0) {
  std::string bytes(4 * std::size_t{pageSize}, '\0');
  if (recorded == 0) recorded = pageSize;
  std::memcpy(bytes.data() + 16, &mark, 4);
  std::memcpy(bytes.data() + 40, &recorded, 4);
  for (std::size_t i = 44; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  return bytes;
}

// The data file in a folder of its own, made for the test and removed with it.
class MetaPagesFile {
public:
  explicit MetaPagesFile(const std::string& bytes) : path_(folder_ / "data.mdb") { write(bytes); }
  void write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes; }
  const std::string& path() const { return path_; }

private:
  TempDir folder_;
  std::string path_;
};

TEST(MetaPages, AreReadAtThePageSizeThatMetaPageZeroRecords) {
  for (const std::uint32_t pageSize : {4096u, 16384u, 65536u}) {
    SCOPED_TRACE(pageSize);
    std::string bytes = dataFile(pageSize);
    const MetaPagesFile file(bytes);
    std::string error;
    const std::optional<MetaPages> before = readMetaPages(file.path(), error);
    ASSERT_TRUE(before.has_value()) << error;
    EXPECT_EQ(before->bytes, bytes.substr(0, 2 * std::size_t{pageSize}));
    EXPECT_EQ(before->fileSize, bytes.size());
    // A commit that writes the second meta page alone, past the first 8 KiB where pages are larger.
    bytes[pageSize + pageSize / 2] ^= 1;
    file.write(bytes);
    const std::optional<MetaPages> committed = readMetaPages(file.path(), error);
    ASSERT_TRUE(committed.has_value()) << error;
    EXPECT_NE(committed->bytes, before->bytes);
    // The pages after them are not the meta pages.
    bytes[2 * std::size_t{pageSize}] ^= 1;
    file.write(bytes);
    EXPECT_EQ(readMetaPages(file.path(), error)->bytes, committed->bytes);
  }
}

TEST(MetaPages, AFileThatDoesNotBeginWithAMetaPageIsRefused) {
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {dataFile(4096, 0x12345678), "it does not begin with the engine's meta page"},
      {dataFile(4096).substr(0, 40), "it does not begin with the engine's meta page"},
      {dataFile(4096, 0xBEEFC0DE, 12288), "its meta page records no page size (12288)"},
      {dataFile(4096, 0xBEEFC0DE, 1u << 20), "its meta page records no page size (1048576)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const MetaPagesFile file(c.bytes);
    std::string error;
    EXPECT_FALSE(readMetaPages(file.path(), error).has_value());
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
