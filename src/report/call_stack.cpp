/*
 * Turns captured return addresses into text and tells whose code crashed. A normal report names
 * frames with nameFrame into a growing string, a crash report with nameFrameForCrash into the
 * caller's buffer; both go through appendFrameLine, so their lines look alike. noteLibrary leaves
 * one address in a shared atomic, against which crashedCode later compares the frames.
 */
#include "report/call_stack.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>

#include "report/call_stack_frame.h"

namespace results_reader {

namespace {

std::atomic<const void*> libraryCode{nullptr};

}  // namespace

std::string demangled(const char* name) {
  int status = 0;
  // __cxa_demangle hands back malloc'd memory, so the owner releases it with free.
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? plain.get() : name;
}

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

void CallStack::startAt(const void* address) noexcept {
  std::size_t first = 0;
  while (first < count_ && frames_[first] != address) ++first;
  if (first == count_) return;
  // The ranges may overlap, which std::copy allows when moving towards the front: with 5 frames
  // and first at 2, slots 2 to 4 land in 0 to 2 and 3 remain.
  std::copy(frames_.begin() + static_cast<std::ptrdiff_t>(first), frames_.begin() + static_cast<std::ptrdiff_t>(count_),
            frames_.begin());
  count_ -= first;
}

void CallStack::noteLibrary(const void* code) noexcept { libraryCode.store(code); }

CallStack::Code CallStack::crashedCode() const noexcept {
  const void* toolCode = reinterpret_cast<const void*>(&demangled);
  const void* library = libraryCode.load();
  for (std::size_t i = 0; i < count_; ++i) {
    // Asked first, so a library linked into the tool's own module counts as the tool's.
    if (inOneModule(frames_[i], toolCode)) return Code::tools;
    if (library != nullptr && inOneModule(frames_[i], library)) return Code::librarys;
  }
  return Code::unknown;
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
