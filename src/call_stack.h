#pragma once
// The call stack at the point where a failure is raised. Capturing records return
// addresses only, so raising stays cheap; names are looked up when the stack is printed.
#include <array>
#include <cstddef>
#include <string>

namespace results_reader {

class CallStack {
public:
  // Captures the caller's stack, leaving out `skip` innermost frames besides this call.
  static CallStack capture(std::size_t skip = 0);

  // One line per frame, innermost first: "#N function (module+0xOFFSET)".
  std::string format() const;

private:
  static constexpr std::size_t maxFrames = 48;
  std::array<void*, maxFrames> frames_{};
  std::size_t count_ = 0;
};

}  // namespace results_reader
