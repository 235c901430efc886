// The folder for the files a program writes beside itself: its own folder while the user may write
// it, else a folder of the user's own; and the removal of what interrupted writes leave behind.
#include "platform/kernel/data_folder.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/child_run.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr uid_t kOther = 65534;  // a user other than the one the tests run as (root)

// A folder the user may not write goes to $XDG_DATA_HOME/orvane/<name>/ when that is an absolute
// path, else to $HOME/.local/share/orvane/<name>/, made for the user alone; with neither, the
// folder stays (and its writes fail as they would). <name> is the game's folder (the one holding
// its image), or the folder's own name while no game is named. Run as another user in a child,
// as root writes everywhere.
TEST(DataFolder, AFolderTheUserCannotWriteGoesToAFolderOfTheirOwn) {
  orvane_test::ScratchDir dir("orvane_data_folder_");
  const std::string program = dir.Path("prog"), data = dir.Path("data"), home = dir.Path("home");
  for (const std::string& folder : {program, data, home}) ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chown(data.c_str(), kOther, kOther), 0);
  ASSERT_EQ(chown(home.c_str(), kOther, kOther), 0);
  ASSERT_EQ(chmod(dir.Dir().c_str(), 0755), 0);
  const struct {
    const char* data_home;  // null: unset
    const char* home;
    std::string folder;  // the folder asked about
    std::string chosen;
    std::string image = "";  // the game's image; empty: no game named
  } rows[] = {
      {"data", "home", program, data + "/orvane/prog/"},
      {"rel/data", "home", program, home + "/.local/share/orvane/prog/"},  // a relative one is ignored
      {nullptr, "home", program + "/", home + "/.local/share/orvane/prog/"},
      {nullptr, nullptr, program, program},
      {"rel/data", nullptr, program, program},
      {nullptr, "home", data, data},  // a folder the user writes stays
      // Two games run by one engine keep apart; a game at the root or the image appended to the
      // program (no path) has a name of its own too.
      {"data", "home", program, data + "/orvane/court1/", "/games/court1/game.mei"},
      {nullptr, "home", program, home + "/.local/share/orvane/court2/", "/games/court2/game.mei"},
      {"data", "home", program, data + "/orvane/root/", "/game.mei"},
      {"data", "home", program, data + "/orvane/prog/", ""},
      {nullptr, "home", data, data, "/games/court1/game.mei"},
  };
  const orvane_test::ChildOutcome outcome = orvane_test::RunInChild(false, [&] {
    if (setgroups(0, nullptr) != 0 || setresgid(kOther, kOther, kOther) != 0 ||
        setresuid(kOther, kOther, kOther) != 0)
      return std::string("cannot become user 65534\n");
    std::string faults;
    for (const auto& row : rows) {
      if (row.data_home) {
        setenv("XDG_DATA_HOME", row.data_home[0] == 'r' ? row.data_home : dir.Path(row.data_home).c_str(), 1);
      } else {
        unsetenv("XDG_DATA_HOME");
      }
      if (row.home) {
        setenv("HOME", dir.Path(row.home).c_str(), 1);
      } else {
        unsetenv("HOME");
      }
      orvane::SetGameImagePath(row.image);
      const std::string chosen = orvane::WritableFolderFor(row.folder);
      const std::string label = std::string(row.data_home ? row.data_home : "unset") + ", " +
                                (row.home ? row.home : "unset") + ", " + row.folder + ", " + row.image + ": ";
      if (chosen != row.chosen) faults += label + chosen + "\n";
      struct stat st;
      if (chosen != row.folder && (stat(chosen.c_str(), &st) != 0 || (st.st_mode & 077) != 0))
        faults += label + "not a folder for the user alone\n";
    }
    return faults;
  });
  ASSERT_FALSE(outcome.skipped) << outcome.failures;
  EXPECT_EQ(outcome.failures, "");
}

// Temporaries "<name>.orvane-tmp.<pid>" whose writer is gone are removed; a running writer's
// (this process or any live one), and files of other names, stay.
TEST(DataFolder, StaleTemporariesGoAndALiveWritersStay) {
  orvane_test::ScratchDir dir("orvane_stale_tmp_");
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const struct {
    std::string name;
    bool stays;
  } rows[] = {
      {"save.sav.orvane-tmp." + std::to_string(gone), false},
      {"orvane.ini.orvane-tmp." + std::to_string(gone), false},
      {"save.sav.orvane-tmp." + std::to_string(getpid()), true},
      {"save.sav.orvane-tmp.1", true},  // the first process lives as long as the system
      {"save.sav.orvane-tmp.12x", true},
      {".orvane-tmp." + std::to_string(gone), true},  // no name before the mark
      {"save.sav", true},
  };
  for (const auto& row : rows) dir.Write(row.name, "x");
  orvane::RemoveStaleTempFiles(dir.Dir());
  for (const auto& row : rows) EXPECT_EQ(fs::exists(dir.Path(row.name)), row.stays) << row.name;
}

}  // namespace
