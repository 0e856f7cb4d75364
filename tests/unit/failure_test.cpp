#include "report/failure.h"

#include <gtest/gtest.h>

#include <new>
#include <regex>
#include <stdexcept>

using namespace results_reader;

TEST(Failure, TextIsThePrefixOfItsKindThenTheMessage) {
  const std::pair<FailureKind, const char*> cases[] = {
      {FailureKind::Format, "FormatException: m"},
      {FailureKind::BadState, "Bad state: m"},
      {FailureKind::InvalidArgument, "Invalid argument(s): m"},
      {FailureKind::UnsupportedOperation, "Unsupported operation: m"},
      {FailureKind::ObjectBox, "ObjectBoxException: m"},
      {FailureKind::Storage, "StorageException: m"},
      {FailureKind::Range, "RangeError: m"},
      {FailureKind::Other, "m"},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(Failure(kind, "m").text(), text);
}

// Out of line and with external linkage, so that the program's exported symbols name it.
[[gnu::noinline]] Failure failureMadeInANamedFunction() { return Failure(FailureKind::Other, "x"); }

TEST(Failure, StackIsCapturedWhereTheFailureIsMade) {
  std::string stack = failureMadeInANamedFunction().stack().format();
  EXPECT_NE(stack.find('\n'), std::string::npos) << stack;
  EXPECT_EQ(stack.rfind("#0 ", 0), 0u) << stack;
  EXPECT_NE(stack.find("+0x"), std::string::npos) << stack;
  // On top the function that made it, then the one that called that; above them at most the
  // failure's own constructor, which the AddressSanitizer's build keeps in the stack.
  const auto madeThenCalled = [](int frame) {
    return "#" + std::to_string(frame) + R"( failureMadeInANamedFunction\(\) \(unit_tests\+0x[0-9a-f]+\)\n)" + "#" +
           std::to_string(frame + 1) +
           R"( Failure_StackIsCapturedWhereTheFailureIsMade_Test::TestBody\(\) \(unit_tests\+0x[0-9a-f]+\)\n)";
  };
  const std::regex top("^(" + madeThenCalled(0) + R"(|#0 results_reader::Failure::Failure\([^\n]*\n)" +
                       madeThenCalled(1) + ")");
  EXPECT_TRUE(std::regex_search(stack, top)) << stack;
}

// What a failure raised on another thread, or of any kind, is kept as until its turn.
TEST(Failure, AnythingRaisedBecomesTheFailureTheReportNames) {
  const auto failureOf = [](auto raise) {
    try {
      raise();
    } catch (...) {
      return currentFailure();
    }
    return Failure(FailureKind::Other, "nothing raised");
  };
  EXPECT_EQ(failureOf([] { throw Failure(FailureKind::Range, "r"); }).text(), "RangeError: r");
  EXPECT_EQ(failureOf([] { throw Failure(FailureKind::Other, "f", "advice"); }).advice(), "advice");
  EXPECT_EQ(failureOf([] { throw std::bad_alloc(); }).text(), "Out of Memory");
  EXPECT_EQ(failureOf([] { throw std::runtime_error("its own text"); }).text(), "its own text");
  EXPECT_EQ(failureOf([] { throw 5; }).text(), "Unknown failure");

  // A failure keeps the stack of where it was raised.
  const Failure made = failureMadeInANamedFunction();
  const Failure kept = failureOf([&] { throw made; });
  EXPECT_EQ(kept.stack().format(), made.stack().format());
}
