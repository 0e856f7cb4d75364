#pragma once
// The text of one frame of a printed call stack, shared by both systems' call stacks and by
// the normal and the crash-time forms of it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace results_reader {

// What names a frame's address: its function, where the system's tables have it, and the
// file of its module with the address's offset in it. Each system has its own lookup.
struct FrameName {
  std::string function = "<unknown>";
  std::string module = "?";
  std::uintptr_t offset = 0;  // the raw address when the module is unknown
};
FrameName nameFrame(void* address);

// The readable form of the mangled function name `name`, or `name` itself where it has none.
// It allocates, so a crash report leaves names mangled.
std::string demangled(const char* name);

// The same, looked up without allocating or taking a lock, for a crash report; the texts
// stay valid until the process ends.
struct CrashFrameName {
  std::string_view function = "<unknown>";
  std::string_view module = "?";
  std::uintptr_t offset = 0;
};
CrashFrameName nameFrameForCrash(void* address) noexcept;

// Whether `a` and `b` lie in one loaded module; looked up as `nameFrameForCrash` does.
bool inOneModule(const void* a, const void* b) noexcept;

// A text in a buffer of fixed size, for code that must not allocate; what does not fit is
// dropped.
class FixedText {
public:
  explicit FixedText(std::span<char> buffer) noexcept : buffer_(buffer) {}
  FixedText& operator+=(std::string_view text) noexcept {
    for (char c : text)
      if (length_ < buffer_.size()) buffer_[length_++] = c;
    return *this;
  }
  FixedText& operator+=(char c) noexcept { return *this += std::string_view(&c, 1); }
  std::size_t length() const noexcept { return length_; }

private:
  std::span<char> buffer_;
  std::size_t length_ = 0;
};

// Appends "#N function (module+0xOFFSET)" to `out`, a std::string or a FixedText.
template <class Text>
void appendFrameLine(Text& out, std::size_t index, std::string_view function, std::string_view module,
                     std::uintptr_t offset) noexcept(noexcept(out += 'x')) {
  char digits[24];
  auto number = [&](std::uintmax_t value, unsigned base) {
    std::size_t n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value != 0);
    while (n > 0) out += digits[--n];
  };
  out += '#';
  number(index, 10);
  out += ' ';
  out += function;
  out += " (";
  out += module;
  out += "+0x";
  number(offset, 16);
  out += ')';
}

}  // namespace results_reader
