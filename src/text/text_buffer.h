#pragma once
// Text in one block of memory of its own, which grows by realloc (that can move a large
// block without copying it or first touching its pages) and is never zeroed: a text of
// megabytes, such as an entry of a large export, is written into it once and printed from
// it.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace results_reader {

class TextBuffer {
public:
  TextBuffer() = default;
  explicit TextBuffer(std::string_view text) { append(text); }

  // Room for `bytes` more beyond the text's end, so that writing them moves nothing.
  void reserve(std::size_t bytes) {
    if (capacity_ - size_ < bytes) grow(bytes);
  }
  // The text's end, where the room reserved begins.
  char* end() noexcept { return block_.get() + size_; }
  // The text is the first `size` bytes of the block, which must be written, or be filled
  // before the text is read; `size` lies within what is reserved.
  void setSize(std::size_t size) noexcept { size_ = size; }

  void append(std::string_view text) {
    reserve(text.size());
    if (!text.empty()) std::memcpy(end(), text.data(), text.size());
    size_ += text.size();
  }

  char* data() noexcept { return block_.get(); }
  const char* data() const noexcept { return block_.get(); }
  std::size_t size() const noexcept { return size_; }
  std::string_view view() const noexcept { return {block_.get(), size_}; }
  operator std::string_view() const noexcept { return view(); }

private:
  void grow(std::size_t bytes);

  struct Free {
    void operator()(char* bytes) const noexcept { std::free(bytes); }
  };
  std::unique_ptr<char, Free> block_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace results_reader
