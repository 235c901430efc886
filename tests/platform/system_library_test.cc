// System libraries opened by name: the functions found, and the reason kept when one is not.
#include "platform/system_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CosFn = double (*)(double);

TEST(SystemLibrary, FindsFunctionsAndKeepsTheFirstFailure) {
  struct Case {
    const char* soname;
    const char* first;  // looked up first, then second
    const char* second;
    std::string error;  // the whole reason; for a library that does not open, a part of it
  } cases[] = {
      {"libm.so.6", "cos", "cos", ""},
      {"libm.so.6", "no_such_function", "other_missing", "no_such_function: no such function in the maths"},
      {"libm.so.6", "cos", "no_such_function", "no_such_function: no such function in the maths"},
      {"libno-such-library.so.0", "cos", "cos", "libno-such-library.so.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.soname) + " " + c.first + " " + c.second);
    orvane::SystemLibrary lib(c.soname, "the maths");
    CosFn first = nullptr, second = nullptr;
    lib.Find(c.first, &first);
    lib.Find(c.second, &second);
    EXPECT_EQ(lib.Ok(), c.error.empty());
    if (c.soname == std::string("libm.so.6")) {
      EXPECT_EQ(lib.Error(), c.error);
    } else {
      EXPECT_NE(lib.Error().find(c.error), std::string::npos) << lib.Error();
    }
    if (lib.Ok()) {
      ASSERT_NE(first, nullptr);
      EXPECT_DOUBLE_EQ(first(0.0), 1.0);
    } else {
      EXPECT_EQ(second, nullptr);  // nothing is looked up after a failure
    }
  }
}

}  // namespace
