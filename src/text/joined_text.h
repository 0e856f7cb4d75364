#pragma once
// A text made of parts printed one after another: a document whose parts were encoded apart
// is printed from those parts where they lie, never first copied into one block, so its
// bytes are written to memory once. The text owns the blocks its parts lie in.
#include <cstddef>
#include <string_view>
#include <vector>

#include "text/text_buffer.h"

namespace results_reader {

class JoinedText {
public:
  JoinedText() = default;
  explicit JoinedText(TextBuffer block) { add(keep(std::move(block))); }

  // Keeps `block` with the text, adding nothing yet; returns a view of it, for parts of it
  // to be added, which stays valid as long as this text does (a block never moves).
  std::string_view keep(TextBuffer block) { return blocks_.emplace_back(std::move(block)).view(); }
  // Adds the next part: text that lies in a block kept here, or that lives as long as this.
  void add(std::string_view text) {
    if (!text.empty()) parts_.push_back(text);
  }

  // The parts, in order.
  const std::vector<std::string_view>& parts() const noexcept { return parts_; }
  std::size_t size() const noexcept {
    std::size_t bytes = 0;
    for (std::string_view part : parts_) bytes += part.size();
    return bytes;
  }

private:
  std::vector<TextBuffer> blocks_;
  std::vector<std::string_view> parts_;
};

}  // namespace results_reader
