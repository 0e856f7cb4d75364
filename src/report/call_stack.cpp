#include "report/call_stack.h"

#include "report/call_stack_frame.h"

namespace results_reader {

std::string CallStack::format(std::string (*nameForm)(std::string_view)) const {
  std::string text;
  for (std::size_t i = 0; i < count_; ++i) {
    if (i > 0) text += '\n';
    FrameName name = nameFrame(frames_[i]);
    if (nameForm != nullptr) {
      name.function = nameForm(name.function);
      name.module = nameForm(name.module);
    }
    appendFrameLine(text, i, name.function, name.module, name.offset);
  }
  return text;
}

std::size_t CallStack::formatForCrash(std::span<char> out) const noexcept {
  FixedText text(out);
  for (std::size_t i = 0; i < count_; ++i) {
    if (i > 0) text += '\n';
    const CrashFrameName name = nameFrameForCrash(frames_[i]);
    appendFrameLine(text, i, name.function, name.module, name.offset);
  }
  return text.length();
}

}  // namespace results_reader
