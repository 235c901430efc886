// Tests of DFileDialog: the initial name, cancels, scripted answers and copies.
#include "base/dfiledialog.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host/host.h"

namespace {

// Filter entries are NUL-terminated pairs, and the literal's own terminating NUL supplies the
// second NUL that ends the list.
const char kFilter[] = "Orvane Script Image File(*.mei)\0*.mei\0";

TEST(DFileDialogTest, CancelKeepsTheInitialNameAndAnAnswerReplacesIt) {
  orvane::host::ResetHeadless();
  DFileDialog d(DWindow(), kFilter, 1, "start.mei", "", "mei", OFN_FILEMUSTEXIST);
  // The file buffer holds 263 bytes plus the terminating NUL.
  EXPECT_EQ(d.GetOfn()->nMaxFile, 264u);
  // The filter pointer is stored as passed, not copied.
  EXPECT_EQ(d.GetOfn()->lpstrFilter, kFilter);
  // With no answer pushed after the reset, Open fails as a cancel does and keeps the initial name.
  EXPECT_FALSE(d.Open());
  EXPECT_EQ(d.GetFileName(), "start.mei");
  orvane::host::PushFileDialogAnswer("/games/chapter1.mei");
  ASSERT_TRUE(d.Open());
  EXPECT_EQ(d.GetFileName(), "/games/chapter1.mei");
  // An empty scripted answer is a cancel: Save fails and the last chosen name stays.
  orvane::host::PushFileDialogAnswer("");  // a scripted cancel
  EXPECT_FALSE(d.Save());
  EXPECT_EQ(d.GetFileName(), "/games/chapter1.mei");
}

TEST(DFileDialogTest, LongInitialNameIsCutAtACharacterBoundary) {
  struct Case {
    std::string name;
    size_t kept;
  } cases[] = {{std::string(300, 'a'), 263},
               {std::string(262, 'a') + "表", 262},  // the double-byte character would straddle byte 263
               {std::string(261, 'a') + "表", 263}};
  for (const Case& c : cases) {
    DFileDialog d;
    d.Init(DWindow(), kFilter, 1, c.name.c_str(), "", "", 0);
    std::string got = d.GetFileName().GetText();
    EXPECT_EQ(got.size(), c.kept);
    EXPECT_EQ(got, c.name.substr(0, c.kept));
  }
}

TEST(DFileDialogTest, CopyPointsAtItsOwnBuffer) {
  DFileDialog a(DWindow(), kFilter, 1, "a.mei", "", "", 0);
  DFileDialog b(a);
  EXPECT_STREQ(b.GetOfn()->lpstrFile, "a.mei");
  // The copy gets its own file buffer, so later changes to a's buffer cannot show up in b.
  EXPECT_NE(b.GetOfn()->lpstrFile, a.GetOfn()->lpstrFile);
  EXPECT_EQ(b.GetFileName(), "a.mei");
}

}  // namespace
