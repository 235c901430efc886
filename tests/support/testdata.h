// The public conformance images (PngSuite, BMP Suite) are read in place from the folder
// ORVANE_TESTDATA_DIR names, beside the checkout. A clone on its own has no such folder: the tests
// that read it then skip with one line that names the folder they looked for. A test that reads
// them says so on its first line (ORVANE_REQUIRE_TESTDATA): the build registers it as a ctest
// entry of its own, which ctest reports as skipped, not passed, when the images are absent.
#ifndef ORVANE_TESTS_SUPPORT_TESTDATA_H_
#define ORVANE_TESTS_SUPPORT_TESTDATA_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace orvane::test {

// The missing folder among ORVANE_TESTDATA_DIR/<sub> ..., or "" when every one is there.
inline std::string MissingTestData(std::initializer_list<const char*> subs) {
  for (const char* sub : subs) {
    const std::string dir = std::string(ORVANE_TESTDATA_DIR) + "/" + sub;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dir;
  }
  return "";
}

}  // namespace orvane::test

// Skips the calling test when one of the named conformance folders is absent.
#define ORVANE_REQUIRE_TESTDATA(...)                                                     \
  do {                                                                                   \
    const std::string missing_ = ::orvane::test::MissingTestData({__VA_ARGS__});         \
    if (!missing_.empty()) GTEST_SKIP() << "conformance images not found: " << missing_; \
  } while (0)

#endif  // ORVANE_TESTS_SUPPORT_TESTDATA_H_
