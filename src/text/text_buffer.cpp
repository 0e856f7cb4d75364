#include "text/text_buffer.h"

#include <algorithm>
#include <new>

namespace results_reader {

// The block at least doubles, so a text grown a little at a time is copied (where realloc
// copies at all) a bounded number of times over.
void TextBuffer::grow(std::size_t bytes) {
  const std::size_t capacity = std::max({capacity_ * 2, size_ + bytes, std::size_t{4096}});
  char* grown = static_cast<char*>(std::realloc(block_.get(), capacity));
  if (grown == nullptr) throw std::bad_alloc();  // the old block is still ours
  (void)block_.release();  // realloc has taken the old block
  block_.reset(grown);
  capacity_ = capacity;
}

}  // namespace results_reader
