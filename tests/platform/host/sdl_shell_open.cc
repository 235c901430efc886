// The shell's "open" on a desktop host (the SDL host on SDL's dummy video): documents and
// addresses go to the desktop's opener found on PATH, and the answer says whether it took them.
// The file dialogs run the desktop's chooser found on PATH when SDL shows windows on a display
// (under a virtual X server): kdialog on a KDE desktop, else zenity, else kdialog; none, or one
// that is cancelled, is a cancel. Without a display (SDL's dummy video) no chooser starts: a cancel.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/host/host.h"
#include "platform/user/shellapi.h"
#include "platform/user/user.h"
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

TEST(SdlShellOpen, FileDialogsRunTheDesktopsChooser) {
  ASSERT_STREQ(orvane::host::CurrentName(), "sdl");
  const char* display = getenv("DISPLAY");
  ASSERT_TRUE(display && *display) << "runs under a virtual X server";
  orvane_test::ScratchDir dir("orvane_chooser_");
  // Choosers that note how they were called and answer a file of their own name; "cancel" holds
  // a zenity that is cancelled (status 1, nothing on stdout).
  const std::string calls = dir.Path("calls");
  auto chooser = [&](const char* name) {
    return "#!/bin/sh\necho \"" + std::string(name) + " $*\" >> '" + calls + "'\necho /games/" + name +
           ".mei\n";
  };
  const struct {
    const char* folder;
    const char* program;
    std::string script;
  } programs[] = {
      {"both", "zenity", chooser("zenity")},       {"both", "kdialog", chooser("kdialog")},
      {"zenity", "zenity", chooser("zenity")},     {"kdialog", "kdialog", chooser("kdialog")},
      {"cancel", "zenity", "#!/bin/sh\nexit 1\n"},
  };
  for (const char* folder : {"both", "zenity", "kdialog", "cancel", "none"})
    ASSERT_EQ(mkdir(dir.Path(folder).c_str(), 0700), 0);
  for (const auto& p : programs) {
    const std::string path = std::string(p.folder) + "/" + p.program;
    dir.Write(path, p.script);
    ASSERT_EQ(chmod(dir.Path(path).c_str(), 0700), 0);
  }
  const struct {
    const char* path;  // the folder on PATH
    const char* desktop;
    bool save;
    const char* call;  // how the chooser was called, or null for a cancel
  } cases[] = {
      {"both", "KDE", false, "kdialog --getopenfilename"},
      {"both", "KDE", true, "kdialog --getsavefilename"},
      {"both", "GNOME", false, "zenity --file-selection --filename="},
      {"both", "", true, "zenity --file-selection --save --confirm-overwrite --filename="},
      {"zenity", "KDE", false, "zenity --file-selection --filename="},
      {"kdialog", "", false, "kdialog --getopenfilename"},
      {"cancel", "", false, nullptr},
      {"none", "KDE", false, nullptr},
  };
  orvane_test::ScopedEnv env;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " '" + c.desktop + "' " + (c.save ? "save" : "open"));
    env.Set("PATH", dir.Path(c.path));
    env.Set("XDG_CURRENT_DESKTOP", c.desktop);
    std::remove(calls.c_str());
    char file[260] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    const BOOL chosen = c.save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    if (!c.call) {
      EXPECT_FALSE(chosen);
      EXPECT_STREQ(file, "");
      continue;
    }
    EXPECT_TRUE(chosen);
    EXPECT_EQ(dir.Read("calls"), std::string(c.call) + "\n");
    const std::string program = std::string(c.call).substr(0, std::string(c.call).find(' '));
    EXPECT_NE(std::string(file).find(program + ".mei"), std::string::npos) << file;
  }
}

// With no display, no chooser starts (one would only say on stderr that it finds no display):
// the dialog is a cancel, and the buffer keeps its text.
TEST(SdlShellOpen, NoChooserStartsWithoutADisplay) {
  ASSERT_STREQ(orvane::host::CurrentName(), "sdl");
  orvane_test::ScratchDir dir("orvane_no_chooser_");
  const std::string calls = dir.Path("calls");
  for (const char* program : {"zenity", "kdialog"}) {
    dir.Write(program, "#!/bin/sh\necho \"" + std::string(program) + " $*\" >> '" + calls + "'\necho '(" +
                           program + "): Gtk-WARNING **: cannot open display: ' >&2\necho /games/" + program +
                           ".mei\n");
    ASSERT_EQ(chmod(dir.Path(program).c_str(), 0700), 0);
  }
  orvane_test::ScopedEnv env;
  env.Unset("DISPLAY");
  env.Unset("WAYLAND_DISPLAY");
  env.Set("PATH", dir.Path(""));
  for (const char* desktop : {"KDE", "GNOME"}) {
    for (const bool save : {false, true}) {
      SCOPED_TRACE(std::string(desktop) + (save ? " save" : " open"));
      env.Set("XDG_CURRENT_DESKTOP", desktop);
      char file[260] = "start.mei";
      OPENFILENAMEA ofn{};
      ofn.lStructSize = sizeof ofn;
      ofn.lpstrFile = file;
      ofn.nMaxFile = sizeof file;
      testing::internal::CaptureStderr();
      const BOOL chosen = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_FALSE(chosen);
      EXPECT_EQ(CommDlgExtendedError(), 0u);  // a cancel, not an error
      EXPECT_STREQ(file, "start.mei");
      EXPECT_EQ(said, "");
    }
  }
  EXPECT_EQ(dir.Read("calls"), "") << "a chooser was started";
}

}  // namespace
