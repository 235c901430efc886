// The shell's "open" on a desktop host (the SDL host on SDL's dummy video): documents and
// addresses go to the desktop's opener found on PATH, and the answer says whether it took them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/host/host.h"
#include "platform/user/shellapi.h"
#include "platform/win32.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(SdlShellOpen, TheAnswerSaysWhetherTheOpenerCouldRun) {
  ASSERT_STREQ(orvane::host::CurrentName(), "sdl");
  orvane_test::ScratchDir dir("orvane_open_");
  dir.Write("notes.txt", "notes\n");
  // Openers as the desktop's: one that finds no program for the type (it ends with status 3),
  // one that opens (it notes its argument), and one that keeps running with the viewer.
  // PATH holds only the opener's folder: the scripts name every other program in full.
  const std::string opened = dir.Path("opened");
  const struct {
    const char* folder;
    std::string script;
  } openers[] = {
      {"none", ""},
      {"fail", "#!/bin/sh\nexit 3\n"},
      {"ok", "#!/bin/sh\necho \"$1\" >> '" + opened + "'\n"},
      {"slow", "#!/bin/sh\nexec /bin/sleep 2\n"},
  };
  for (const auto& o : openers) {
    ASSERT_EQ(mkdir(dir.Path(o.folder).c_str(), 0700), 0);
    if (o.script.empty()) continue;
    const std::string opener = std::string(o.folder) + "/xdg-open";
    dir.Write(opener, o.script);
    ASSERT_EQ(chmod(dir.Path(opener).c_str(), 0700), 0);
  }
  const std::string notes = dir.Path("notes.txt");
  const struct {
    const char* path;  // the folder on PATH
    const char* verb;
    std::string file;
    INT_PTR want;  // 42 for success
  } cases[] = {
      {"none", "open", notes, SE_ERR_NOASSOC},  // no opener on PATH
      {"none", "open", "https://example.org/", SE_ERR_NOASSOC},
      {"fail", "open", notes, SE_ERR_NOASSOC},  // no program takes the type
      {"fail", nullptr, notes, SE_ERR_NOASSOC},
      {"ok", "open", notes, 42},
      {"ok", "open", "https://example.org/", 42},
      {"ok", "print", notes, SE_ERR_NOASSOC},  // a verb that cannot be run
      {"ok", "open", dir.Path("missing.txt"), SE_ERR_FNF},
      {"slow", "open", notes, 42},  // still running with the file: it took it
  };
  orvane_test::ScopedEnv env;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + (c.verb ? c.verb : "(null)") + " " + c.file);
    env.Set("PATH", dir.Path(c.path));
    const INT_PTR got =
        reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, c.verb, c.file.c_str(), nullptr, nullptr, 1));
    if (c.want == 42) {
      EXPECT_GT(got, 32);
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
  EXPECT_EQ(dir.Read("opened"), notes + "\nhttps://example.org/\n");
}

}  // namespace
