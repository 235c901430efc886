// Tests of named mutexes as lock files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/child_run.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

namespace {

class Mutex : public ::testing::Test {
 protected:
  void SetUp() override { env_.Set("XDG_RUNTIME_DIR", dir_.Dir()); }
  // The lock files in a folder.
  static std::vector<std::string> LockFiles(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
      if (entry.path().filename().string().rfind("orvane-mutex-", 0) == 0)
        out.push_back(entry.path().string());
    return out;
  }
  orvane_test::ScopedEnv env_;
  orvane_test::ScratchDir dir_{"orvane_mutex_"};
};

bool Claim(const std::string& name, HANDLE* h) {
  *h = CreateMutexA(nullptr, FALSE, name.c_str());
  return *h && GetLastError() != ERROR_ALREADY_EXISTS;
}

TEST_F(Mutex, ANameIsHeldUntilItsHandleCloses) {
  HANDLE a, b;
  ASSERT_TRUE(Claim("game one", &a));
  EXPECT_FALSE(Claim("game one", &b));  // an open handle of this process holds it
  EXPECT_NE(b, nullptr);
  CloseHandle(b);
  HANDLE c;
  EXPECT_TRUE(Claim("game two", &c));
  CloseHandle(a);
  EXPECT_TRUE(Claim("game one", &b));
  CloseHandle(b);
  CloseHandle(c);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_FAILED);  // closed
}

TEST_F(Mutex, NamesBecomeSafeDistinctFileNames) {
  const std::string long_a(400, 'a');
  const std::string names[] = {"../../etc/passwd", "a/b", "a%2Fb", "表示", long_a + "1", long_a + "2", "."};
  std::vector<HANDLE> held;
  for (const std::string& n : names) {
    HANDLE h;
    EXPECT_TRUE(Claim(n, &h)) << n;  // distinct names never collide
    held.push_back(h);
  }
  // Every lock file lies in the runtime directory itself, with a bounded name.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Dir())) {
    ++files;
    EXPECT_LE(entry.path().filename().string().size(), 200u);
    EXPECT_EQ(entry.path().filename().string().find('/'), std::string::npos);
  }
  EXPECT_EQ(files, 7);
  for (HANDLE h : held) CloseHandle(h);
}

TEST_F(Mutex, AnotherProcessSeesTheClaim) {
  HANDLE h;
  ASSERT_TRUE(Claim("shared", &h));
  pid_t child = fork();
  if (child == 0) {
    HANDLE c = CreateMutexA(nullptr, FALSE, "shared");
    _exit(c && GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  CloseHandle(h);
}

TEST_F(Mutex, LocksLieInAFolderOfTheUsersOwnAndGoWithTheirHolder) {
  // The user's runtime folder when it exists, else the user's own cache folder.
  const std::string home = dir_.Path("home");
  ASSERT_TRUE(std::filesystem::create_directories(home));
  const struct {
    const char* runtime;  // null: unset
    std::string folder;
  } cases[] = {
      {"run", dir_.Path("run")},
      {"missing", home + "/.cache"},
      {nullptr, home + "/.cache"},
  };
  ASSERT_EQ(mkdir(dir_.Path("run").c_str(), 0700), 0);  // as the system makes it
  env_.Set("HOME", home);
  for (const auto& c : cases) {
    if (c.runtime) {
      env_.Set("XDG_RUNTIME_DIR", dir_.Path(c.runtime));
    } else {
      env_.Unset("XDG_RUNTIME_DIR");
    }
    HANDLE h;
    ASSERT_TRUE(Claim("the game", &h)) << (c.runtime ? c.runtime : "unset") << ": " << OrvaneLastMutexError();
    EXPECT_EQ(LockFiles(c.folder).size(), 1u) << c.folder;
    struct stat st;
    ASSERT_EQ(stat(c.folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << c.folder;  // made for the user alone
    CloseHandle(h);
    EXPECT_TRUE(LockFiles(c.folder).empty()) << "the holder's file stays in " << c.folder;
  }
}

TEST_F(Mutex, TwoUsersWithoutARuntimeFolderDoNotShareANameAndALinkIsNotFollowed) {
  env_.Unset("XDG_RUNTIME_DIR");
  const std::string one = dir_.Path("one"), two = dir_.Path("two");
  std::filesystem::create_directories(one);
  std::filesystem::create_directories(two);
  env_.Set("HOME", one);
  HANDLE first;
  ASSERT_TRUE(Claim("the game", &first));
  env_.Set("HOME", two);
  HANDLE second;
  EXPECT_TRUE(Claim("the game", &second)) << "another user's game holds the name";
  const std::vector<std::string> files = LockFiles(two + "/.cache");
  ASSERT_EQ(files.size(), 1u);
  CloseHandle(second);

  // A link where the lock file belongs is refused, with the file and the reason.
  ASSERT_EQ(symlink(dir_.Path("elsewhere").c_str(), files[0].c_str()), 0);
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "the game"), nullptr);
  EXPECT_NE(std::string(OrvaneLastMutexError()).find(files[0]), std::string::npos) << OrvaneLastMutexError();
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("elsewhere")));
  CloseHandle(first);
}

// With neither a runtime folder nor a home, the locks lie in /tmp/orvane-<uid>, made for the user
// alone; a folder of that name that is not the user's own (another owner, writable by others, a
// link) is refused with the reason. Run with a /tmp of the child's own, so no other process's
// locks are touched.
TEST_F(Mutex, WithoutRuntimeFolderOrHomeTheLocksLieInTmpInAFolderOfTheUsersOwn) {
  env_.Unset("XDG_RUNTIME_DIR");
  env_.Unset("HOME");
  const std::string own = "/tmp/orvane-" + std::to_string(geteuid());
  const orvane_test::ChildOutcome outcome = orvane_test::RunInChild(true, [&] {
    std::string faults;
    const struct {
      const char* made;  // how the folder is found before the claim
      bool refused;
    } rows[] = {{"missing", false},
                {"own", false},
                {"another owner", true},
                {"writable by others", true},
                {"a link", true}};
    for (const auto& row : rows) {
      const std::string made = row.made;
      std::filesystem::remove_all(own);
      if (made == "own") mkdir(own.c_str(), 0700);
      if (made == "another owner" && (mkdir(own.c_str(), 0700) != 0 || chown(own.c_str(), 65534, 65534) != 0))
        faults += made + ": not made\n";
      if (made == "writable by others" && (mkdir(own.c_str(), 0700) != 0 || chmod(own.c_str(), 0777) != 0))
        faults += made + ": not made\n";
      if (made == "a link" &&
          (mkdir("/tmp/elsewhere", 0700) != 0 || symlink("/tmp/elsewhere", own.c_str()) != 0))
        faults += made + ": not made\n";
      HANDLE h = CreateMutexA(nullptr, FALSE, "the game");
      const std::string why = OrvaneLastMutexError();
      if (row.refused) {
        if (h) faults += made + ": claimed\n";
        if (why.find("no folder of this user for lock files (" + own + ": ") == std::string::npos)
          faults += made + ": the reason is \"" + why + "\"\n";
        if (!LockFiles("/tmp/elsewhere").empty()) faults += made + ": a lock made through the link\n";
        continue;
      }
      struct stat st;
      if (!h) faults += made + ": not claimed: " + why + "\n";
      if (lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0 ||
          st.st_uid != geteuid())
        faults += made + ": not a folder for the user alone\n";
      if (LockFiles(own).size() != 1) faults += made + ": no lock file in " + own + "\n";
      CloseHandle(h);
      if (!LockFiles(own).empty()) faults += made + ": the lock file stays\n";
    }
    return faults;
  });
  if (outcome.skipped) GTEST_SKIP() << outcome.failures;
  EXPECT_EQ(outcome.failures, "");
}

}  // namespace
