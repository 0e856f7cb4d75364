#include "report/failure.h"

#include <gtest/gtest.h>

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

[[gnu::noinline]] Failure raiseFromNamedFunction() { return Failure(FailureKind::Other, "x"); }

TEST(Failure, StackIsCapturedWhereTheFailureIsMade) {
  std::string stack = raiseFromNamedFunction().stack().format();
  EXPECT_NE(stack.find('\n'), std::string::npos) << stack;
  EXPECT_EQ(stack.rfind("#0 ", 0), 0u) << stack;
  EXPECT_NE(stack.find("+0x"), std::string::npos) << stack;
}
