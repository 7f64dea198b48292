// Whatever a boundary catches becomes an Error with a Basic number and a description.
#include "common/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using common::Error;
using common::ErrorKind;

// Each case throws something different and calls CurrentExceptionAsError from a catch-all, where
// the exception is still in flight; the expected text shows a standard exception's what() added in
// parentheses after the description.
TEST(CurrentExceptionAsError, EveryKindOfExceptionHasANumberAndADescription) {
  struct Case {
    const char* what;
    std::function<void()> raise;
    int number;
    std::string description;
  };
  const Case cases[] = {
      {"Error", [] { throw Error(ErrorKind::PathNotFound); }, 76, "Path not found"},
      {"length_error", [] { std::string().resize(std::string().max_size() + 1); }, 7, "Out of memory"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, 7, "Out of memory"},
      {"out_of_range", [] { throw std::out_of_range("map::at"); }, 5,
       "Invalid procedure call or argument (map::at)"},
      {"not an exception", [] { throw 42; }, 5, "Invalid procedure call or argument (an unknown exception)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.raise();
      // Reached only if raise returns without throwing.
      FAIL() << "nothing thrown";
    } catch (...) {
      const Error e = common::CurrentExceptionAsError();
      EXPECT_EQ(e.number(), c.number);
      EXPECT_EQ(e.description(), c.description);
    }
  }
}

}  // namespace
