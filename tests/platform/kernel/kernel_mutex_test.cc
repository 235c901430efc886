// Tests of named mutexes as lock files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/scratch_dir.h"

namespace {

class Mutex : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_RUNTIME_DIR", "HOME"}) {
      const char* old = getenv(name);
      saved_.push_back({name, old ? old : "", old != nullptr});
    }
    setenv("XDG_RUNTIME_DIR", dir_.Dir().c_str(), 1);
  }
  void TearDown() override {
    for (const Saved& s : saved_) {
      if (s.had) {
        setenv(s.name, s.value.c_str(), 1);
      } else {
        unsetenv(s.name);
      }
    }
  }
  // The lock files in a folder.
  static std::vector<std::string> LockFiles(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
      if (entry.path().filename().string().rfind("orvane-mutex-", 0) == 0)
        out.push_back(entry.path().string());
    return out;
  }
  struct Saved {
    const char* name;
    std::string value;
    bool had;
  };
  orvane_test::ScratchDir dir_{"orvane_mutex_"};
  std::vector<Saved> saved_;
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
  setenv("HOME", home.c_str(), 1);
  for (const auto& c : cases) {
    if (c.runtime) {
      setenv("XDG_RUNTIME_DIR", dir_.Path(c.runtime).c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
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
  unsetenv("XDG_RUNTIME_DIR");
  const std::string one = dir_.Path("one"), two = dir_.Path("two");
  std::filesystem::create_directories(one);
  std::filesystem::create_directories(two);
  setenv("HOME", one.c_str(), 1);
  HANDLE first;
  ASSERT_TRUE(Claim("the game", &first));
  setenv("HOME", two.c_str(), 1);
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

}  // namespace
