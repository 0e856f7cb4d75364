#pragma once
// The call stack at the point where a failure is raised, or where a crash stopped the
// program. Capturing records return addresses only, so raising stays cheap; names are
// looked up when the stack is printed. Each system has its own way (call_stack_linux.cpp,
// call_stack_windows.cpp).
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace results_reader {

class CallStack {
public:
  // Captures the caller's stack, leaving out `skip` innermost frames besides this call.
  static CallStack capture(std::size_t skip = 0);

  // The stack of the thread a crash stopped, from the faulting instruction outwards, out of
  // the machine state the system saved for the crash handler (a ucontext_t on Linux, a
  // CONTEXT on Windows). Async-signal-safe once `prepareForCrash` has run.
  static CallStack ofCrash(const void* machineState) noexcept;

  // The faulting instruction alone, out of the same machine state: what it tells is known
  // before the crashed stack is walked, which may crash in turn.
  static CallStack ofFaultingInstruction(const void* machineState) noexcept;

  // Does ahead what `ofCrash` and `formatForCrash` would otherwise do on first use and
  // must not do in a crash handler (loading the unwinder allocates). Called once, when the
  // crash handler is installed.
  static void prepareForCrash() noexcept;

  // Leaves out the innermost frames before the one that returns to `address`, where the
  // stack holds it: a handler's own, say, where the frames it was called from count.
  void startAt(const void* address) noexcept;

  // Marks the module that holds `code` as the database library's, for `crashedCode`.
  // Called once the library is loaded, before it is first called.
  static void noteLibrary(const void* code) noexcept;

  // Whose code crashed: the tool's own or the library's, as the innermost frame that lies
  // in either module shows (frames of the system's runtime libraries between them blame
  // neither); unknown where no frame lies in either. Crash-safe, as `formatForCrash` is.
  enum class Code { unknown, tools, librarys };
  Code crashedCode() const noexcept;

  // One line per frame, innermost first: "#N function (module+0xOFFSET)". The names are
  // whatever bytes the system's tables hold; `nameForm`, where given, makes the form each
  // is printed in (the failure report makes them fit its lines).
  std::string format(std::string (*nameForm)(std::string_view) = nullptr) const;

  // The same lines, made without allocating or taking a lock, for a crash report: into
  // `out`, cut at its end; returns how much was written. Names are left mangled (the
  // demangler allocates); where a function's name cannot be had that way it is
  // "<unknown>", and where the module cannot, "?" with the raw address.
  std::size_t formatForCrash(std::span<char> out) const noexcept;

private:
  static constexpr std::size_t maxFrames = 48;
  std::array<void*, maxFrames> frames_{};
  std::size_t count_ = 0;
};

}  // namespace results_reader
