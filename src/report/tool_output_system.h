#pragma once
// Each system's calls under the tool's output, one small step each (tool_output_linux.cpp,
// tool_output_windows.cpp), for the steps that both systems take alike (tool_output.cpp).
// Descriptors are the C runtime's; 0 to 2 are the standard ones.
#include <cstddef>
#include <optional>
#include <string_view>

namespace results_reader::output_system {

// Makes a write to a pipe whose reader has gone away fail, rather than end the process.
void ignoreClosedPipes();

bool isOpen(int descriptor);

// Opens the null device for writing, on the lowest free descriptor; negative if it cannot.
int openNullDevice();

// A second descriptor on what `descriptor` is, kept by the tool; negative if it cannot.
int copyDescriptor(int descriptor);

// Makes `descriptor` the tool's output; false, changing nothing, where it cannot be.
bool keepAsToolOutput(int descriptor);

// Points standard output and error at the descriptor `null`, then closes it.
void pointStandardStreamsAt(int null);

// Writes some of `text` to the tool's output: how much it took, which is 0 when a full
// non-blocking pipe takes nothing for now; nothing when no more can be written (the reader
// went away, or the output failed).
std::optional<std::size_t> writeSome(std::string_view text) noexcept;

// Waits until the output that took nothing can take more; false when it never will.
bool waitUntilWritable() noexcept;

}  // namespace results_reader::output_system
