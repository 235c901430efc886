// The engine program, headless, on an image named every way a user names one: the image's folder
// is the folder of its relative names however it was named; a path that does not fit is refused
// before any image runs (never cut into the name of another), and so is every image of a program
// whose own path does not fit, a path that holds a backslash (the engine's separator, a plain
// character of a Linux name) and a relative path from a working folder that is gone (the system's
// reason said); an image or input script that is not a regular file ends the start instead of
// hanging or passing as empty, and says so. A start that fails ends with status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/api/media/media_fixture.h"

namespace {

namespace fs = std::filesystem;
using media_test::Ramp;
using media_test::WavBytes;

// Headless boxes reach stderr in UTF-8, whatever the code page of this file's literals.
std::string Utf8(const char8_t* text) {
  return reinterpret_cast<const char*>(text);
}
const std::string kImageBox = Utf8(u8"[Orvane] 実行ファイルを開けません");
const std::string kStartBox = Utf8(u8"[Orvane] 起動できませんでした。");
const std::string kErrorBox = Utf8(u8"[実行エラー]");

// An image whose main shows `text` in a box, then ends.
std::string SayImage(const std::string& text) {
  const auto image = meiasm::Assemble(".globals 4\n.method main\n.export 0\n OpSetString g1, \"" + text +
                                      "\"\n OpSetString g2, \"run\"\n OpSetInt g3, 0\n"
                                      " .builtin 58, g1, g2, g3\n .builtin 64\n OpHalt\n");
  return std::string(image.begin(), image.end());
}

// An image that loads and plays "se.wav" and says "sound ok" while it plays.
std::string SoundImage() {
  const auto image = meiasm::Assemble(R"(.globals 8
.method main
.export 0
        OpSetString g1, "se.wav"
        OpSetInt g2, 1
        .builtin 90, g1, g2        ; LoadSound
        .builtin 92, g0            ; SetSound
        OpSetInt g3, 0
        .builtin 93, g3            ; PlaySound once
        .builtin 279               ; IsSoundPlay
        OpJumpIfZero g0, quiet
        OpSetString g4, "sound ok"
        OpSetString g5, "run"
        .builtin 58, g4, g5, g3    ; Message
quiet:  .builtin 64                ; Exit
        OpHalt
)");
  return std::string(image.begin(), image.end());
}

class ImagePathRun : public ::testing::Test {
 protected:
  void SetUp() override { CopyProgram(dir_.Dir()); }
  // The engine program and its library, copied into `folder`.
  static void CopyProgram(const std::string& folder) {
    const std::string bin = std::string(ORVANE_BINARY_DIR) + "/bin/";
    fs::create_directories(folder);
    fs::copy_file(bin + "orvane", folder + "/orvane");
    fs::copy_file(bin + "libplatform.so", folder + "/libplatform.so");
  }
  void Put(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  struct Outcome {
    bool ended = false;  // within the 10-second bound
    int status = -1;     // the exit status when it ended
    std::string err;
  };
  // Runs `command` in `folder` (relative to the scratch folder) under a 10-second bound, a bound
  // that tells a start that ends from one that hangs.
  Outcome Run(const std::string& folder, const std::string& command, const std::string& env = "") {
    const std::string line = "cd '" + dir_.Path(folder) + "' && ORVANE_BACKEND=headless XDG_RUNTIME_DIR='" +
                             dir_.Dir() + "' " + env + " timeout 10 " + command + " >'" +
                             dir_.Path("out.txt") + "' 2>'" + dir_.Path("err.txt") + "' </dev/null";
    const int status = std::system(line.c_str());
    Outcome o;
    o.ended = WIFEXITED(status) && WEXITSTATUS(status) != 124;
    if (o.ended) o.status = WEXITSTATUS(status);
    o.err = dir_.Read("err.txt");
    return o;
  }

  orvane_test::ScratchDir dir_{"orvane_image_path_"};
};

// A decoy "se.wav" beside the program (not a sound) catches a name resolved against the program's
// folder or the current one instead of the image's.
TEST_F(ImagePathRun, RelativeNamesAreFoundBesideTheImageHoweverItIsNamed) {
  Put(dir_.Path("game/game.mei"), SoundImage());
  Put(dir_.Path("game/se.wav"), WavBytes(Ramp(1, 4000), 22050));
  Put(dir_.Path("se.wav"), "not a sound");
  const struct {
    const char* folder;
    std::string command;
  } rows[] = {
      {"game", "../orvane game.mei"},
      {".", "./orvane game/game.mei"},
      {"game", "../orvane ./game.mei"},
      {".", "./orvane '" + dir_.Path("game/game.mei") + "'"},
  };
  for (const auto& row : rows) {
    const Outcome o = Run(row.folder, row.command);
    EXPECT_TRUE(o.ended) << row.command;
    EXPECT_NE(o.err.find("sound ok"), std::string::npos) << row.command << ": " << o.err;
    EXPECT_EQ(o.err.find(kErrorBox), std::string::npos) << row.command << ": " << o.err;
  }
}

// Image A sits at a 263-byte path P; longer paths whose first 263 bytes are P name other images.
TEST_F(ImagePathRun, APathThatDoesNotFitIsRefusedAndNoOtherImageRuns) {
  const std::string deep = dir_.Path(std::string(150, 'd'));
  const std::string name = std::string(263 - deep.size() - 1 - 4, 'a') + ".mei";
  const std::string p = deep + "/" + name;
  ASSERT_EQ(p.size(), 263u);
  Put(p, SayImage("ran A"));
  Put(p + "x", SayImage("ran B"));  // 264 bytes
  std::string q = p + "y/" + std::string(200, 'z');
  q += "/" + std::string(600 - q.size() - 5, 'z') + ".mei";
  ASSERT_EQ(q.size(), 600u);
  Put(q, SayImage("ran C"));
  // From the 261-byte folder F ending in "/bb", "bb/b" is 266 bytes once absolute; its first 263
  // bytes, F + "/b", end with "bb/b" too, and name image D.
  const std::string f = deep + "/" + std::string(261 - deep.size() - 4, 'f') + "/bb";
  ASSERT_EQ(f.size(), 261u);
  Put(f + "/b", SayImage("ran D"));
  // A program whose own path does not fit: nothing is known of its folder, so it runs no image.
  const std::string program = deep + "/" + std::string(120, 'p') + "/orvane";
  ASSERT_GT(program.size(), 263u);
  CopyProgram(fs::path(program).parent_path());
  // The reason follows the box's text: the path as given, then why.
  const std::string too_long = ": path too long";
  const std::string folder = deep.substr(dir_.Dir().size() + 1);
  const struct {
    std::string folder, command;
    const char* ran;  // null: refused
  } rows[] = {
      {".", "./orvane '" + p + "'", "ran A"},  // the longest that fits runs
      {".", "./orvane '" + p + "x'", nullptr},
      {folder, "../orvane '" + name + "x'", nullptr},  // 264 bytes once absolute
      {".", "./orvane '" + q + "'", nullptr},
      {f.substr(dir_.Dir().size() + 1), "'" + dir_.Path("orvane") + "' bb/b", nullptr},
      {".", "'" + program + "' '" + p + "'", nullptr},
  };
  for (const auto& row : rows) {
    const Outcome o = Run(row.folder, row.command);
    EXPECT_TRUE(o.ended) << row.command;
    EXPECT_EQ(o.status, row.ran ? 0 : 1) << row.command << ": " << o.err;
    for (const char* other : {"ran A", "ran B", "ran C", "ran D"}) {
      const bool wanted = row.ran && std::string(other) == row.ran;
      EXPECT_EQ(o.err.find(other) != std::string::npos, wanted) << row.command << ": " << o.err;
    }
    if (!row.ran) {
      const size_t box = o.err.find(kImageBox + "\n");
      EXPECT_NE(box, std::string::npos) << row.command << ": " << o.err;
      EXPECT_NE(o.err.find(too_long, box), std::string::npos) << row.command << ": " << o.err;
      EXPECT_NE(o.err.find(kStartBox), std::string::npos) << row.command << ": " << o.err;
    }
  }
}

// "a\b/game.mei" is a file of the folder "a\b"; "a/b/game.mei" is another. A path or working
// folder holding a backslash is refused, and neither runs; a double-byte name whose second byte
// is 0x5C in cp932 ("ソ" is 83 5C) holds no backslash and runs.
TEST_F(ImagePathRun, ABackslashInThePathIsRefusedAndNoOtherImageRuns) {
  Put(dir_.Path("a\\b/game.mei"), SayImage("ran backslash"));
  Put(dir_.Path("a/b/game.mei"), SayImage("ran slash"));
  Put(dir_.Path(Utf8(u8"ソ/game.mei")), SayImage("ran so"));
  const std::string refused = ": the path holds a backslash, which no path of the engine can name\n";
  const std::string cwd_refused = ": the current folder's path holds a backslash";
  const struct {
    std::string folder, command;
    const char* ran;  // null: refused
    std::string reason;
  } rows[] = {
      {".", "./orvane 'a\\b/game.mei'", nullptr, "orvane: a\\b/game.mei" + refused},
      {".", "./orvane '" + dir_.Path("a\\b/game.mei") + "'", nullptr, refused},
      {"a\\b", "../orvane game.mei", nullptr, "orvane: game.mei" + cwd_refused},
      {".", "./orvane " + Utf8(u8"ソ/game.mei"), "ran so", ""},
  };
  for (const auto& row : rows) {
    const Outcome o = Run(row.folder, row.command);
    EXPECT_TRUE(o.ended) << row.command;
    EXPECT_EQ(o.status, row.ran ? 0 : 1) << row.command << ": " << o.err;
    for (const char* other : {"ran backslash", "ran slash", "ran so"}) {
      const bool wanted = row.ran && std::string(other) == row.ran;
      EXPECT_EQ(o.err.find(other) != std::string::npos, wanted) << row.command << ": " << o.err;
    }
    if (!row.ran) {
      EXPECT_NE(o.err.find(row.reason), std::string::npos) << row.command << ": " << o.err;
      EXPECT_NE(o.err.find(kImageBox), std::string::npos) << row.command << ": " << o.err;
      EXPECT_NE(o.err.find(kStartBox), std::string::npos) << row.command << ": " << o.err;
    }
  }
}

// The working folder removed under the program: a relative image path has nothing to be made
// absolute against, and the reason is the system's, not a path that does not fit.
TEST_F(ImagePathRun, AWorkingFolderThatIsGoneIsNamedWithTheSystemsReason) {
  Put(dir_.Path("gone/game.mei"), SayImage("ran"));
  const Outcome o =
      Run("gone", "sh -c \"rm -r \\\"\\$PWD\\\" && exec '" + dir_.Path("orvane") + "' game.mei\"");
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(
      o.err.find("orvane: game.mei: the current folder cannot be read (getcwd: No such file or directory)"),
      std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find(kStartBox), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("ran"), std::string::npos) << o.err;
  EXPECT_NE(dir_.Read("orvane.log").find("getcwd: No such file or directory"), std::string::npos);
}

// A working folder deeper than a host path may be is named as a path too long, not as a folder
// that cannot be read with the buffer's error.
TEST_F(ImagePathRun, AWorkingFolderTooDeepIsNamedAsAPathTooLong) {
  Put(dir_.Path("game.mei"), SayImage("ran"));
  const std::string name(200, 'd');
  std::string up;
  for (int i = 0; i < 22; ++i) up += "../";
  const Outcome o =
      Run(".", "sh -c 'for i in $(seq 22); do mkdir " + name + " && cd -P " + name +
                   " || exit 9; done; exec \"$0\" " + up + "game.mei' '" + dir_.Path("orvane") + "'");
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.err.find("orvane: " + up + "game.mei: the current folder's path is too long"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(o.err.find("ran"), std::string::npos) << o.err;
}

TEST_F(ImagePathRun, AnImageOrInputScriptThatIsNoRegularFileEndsTheStart) {
  ASSERT_EQ(mkfifo(dir_.Path("fifo").c_str(), 0600), 0);
  fs::create_directories(dir_.Path("folder"));
  Put(dir_.Path("game.mei"), SayImage("ran"));
  const struct {
    std::string argument, reason;
  } images[] = {
      {"fifo", dir_.Path("fifo") + ": not a regular file"},
      {"folder", dir_.Path("folder") + ": not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {"''", ": cannot open (No such file or directory)"},
  };
  for (const auto& image : images) {
    const Outcome o = Run(".", "./orvane " + image.argument);
    EXPECT_TRUE(o.ended) << image.argument;
    EXPECT_EQ(o.status, 1) << image.argument << ": " << o.err;
    EXPECT_NE(o.err.find(kImageBox), std::string::npos) << image.argument << ": " << o.err;
    EXPECT_NE(o.err.find(kStartBox), std::string::npos) << image.argument << ": " << o.err;
    EXPECT_NE(o.err.find("orvane: " + image.reason + "\n"), std::string::npos)
        << image.argument << ": " << o.err;
  }
  for (const char* script : {"fifo", "folder", "/dev/zero"}) {
    const Outcome o = Run(".", "./orvane game.mei", std::string("ORVANE_INPUT_SCRIPT=") + script);
    EXPECT_TRUE(o.ended) << script;
    EXPECT_EQ(o.status, 2) << script << ": " << o.err;  // a bad environment
    EXPECT_NE(o.err.find(std::string("ORVANE_INPUT_SCRIPT: ") + script + ": not a regular file"),
              std::string::npos)
        << script << ": " << o.err;
    EXPECT_EQ(o.err.find("ran"), std::string::npos) << script << ": " << o.err;
  }
}

}  // namespace
