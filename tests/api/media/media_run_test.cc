// End to end: the engine program, headless, runs an assembled script that loads and plays a
// sound, plays a stream and a MIDI list beside it, and reports through a message box; another
// script shows a movie's frame image on the screen, and the headless capture holds that frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/api/media/media_fixture.h"
#include "tests/support/movie_clip.h"
#include "tests/support/ppm.h"

namespace {

using namespace media_test;

// The engine binary and its platform library are copied into a scratch directory beside two waves,
// a song and the script, so that the script's relative media paths resolve there. The program then
// runs headless, and the run is judged only by its exit status and by the message text that
// reaches stderr.
TEST(MediaRun, AScriptPlaysASoundAStreamAndASong) {
  orvane_test::ScratchDir dir("orvane_api_media_run_");
  namespace fs = std::filesystem;
  // ORVANE_BINARY_DIR comes from the build; both files must exist under its bin directory or
  // copy_file throws and the test fails.
  const std::string bin = std::string(ORVANE_BINARY_DIR) + "/bin/";
  fs::copy_file(bin + "orvane", dir.Path("orvane"));
  fs::copy_file(bin + "libplatform.so", dir.Path("libplatform.so"));
  // Both waves are stereo 16-bit ramps at 22050 Hz: 2000 frames is about 0.09 s and 8000 frames
  // about 0.36 s. The song is SmfBytes' single 100 ms note on channel 0.
  dir.Write("se.wav", WavBytes(Ramp(1, 2000), 22050));
  dir.Write("bgm.wav", WavBytes(Ramp(1, 8000), 22050));
  dir.Write("song.mid", SmfBytes());
  // Each built-in leaves its result in g0, which the next instruction reads. g3 holds 0 throughout
  // and serves as the play-once, loop and Message arguments. The script plays the sound once and
  // jumps to fail if IsSoundPlay gave 0. It starts the stream and the song, waits ten frames at 60
  // FPS, stops both, reports in a message box and exits.
  const auto image = meiasm::Assemble(R"(.globals 16
.file "media.asm"
.method main
.export 0
        OpSetString g1, "se.wav"
        OpSetInt g2, 2
        .builtin 90, g1, g2        ; LoadSound
        .builtin 92, g0            ; SetSound
        OpSetInt g3, 0
        .builtin 93, g3            ; PlaySound once
        .builtin 279               ; IsSoundPlay
        OpJumpIfZero g0, fail
        .builtin 133               ; CreateStream
        .builtin 232, g0           ; SetStream
        OpSetString g1, "bgm.wav"
        OpSetInt g4, -1
        OpSetFloat g5, 0.5
        .builtin 233, g1, g4, g5, g3   ; AddStreamList, endless from 0.5 s
        .builtin 235               ; PlayStream
        OpSetString g1, "song.mid"
        .builtin 134, g1, g3, g5, g3   ; AddMidiList
        .builtin 4                 ; PlayMidi
        OpSetInt g6, 60
        .builtin 15, g6            ; SetFPS 60
        OpSetInt g7, 10
frame:  .builtin 18                ; WaitTime
        OpSubConstInt g7, 1
        OpJumpIfNonZero g7, frame
        .builtin 236               ; StopStream
        .builtin 5                 ; StopMidi
        OpSetString g8, "media ok"
        OpSetString g9, "run"
        .builtin 58, g8, g9, g3    ; Message
        .builtin 64                ; Exit
        OpHalt
fail:   OpSetString g8, "media failed"
        OpSetString g9, "run"
        .builtin 58, g8, g9, g3
        .builtin 64
        OpHalt
)");
  dir.Write("media.mei", std::string(image.begin(), image.end()));
  // Output goes to files in the scratch directory, so a non-zero status can print err.txt and the
  // checks below can search it.
  const std::string command =
      "cd '" + dir.Dir() + "' && ORVANE_BACKEND=headless ./orvane media.mei >out.txt 2>err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << dir.Read("err.txt");
  const std::string err = dir.Read("err.txt");
  // "media ok" is only reached on the success path and "media failed" only from the fail label, so
  // both checks together pin down which branch ran.
  EXPECT_NE(err.find("media ok"), std::string::npos) << err;
  EXPECT_EQ(err.find("media failed"), std::string::npos) << err;
  // Headless boxes reach stderr in UTF-8, whatever the code page of this file's literals.
  const std::string error_box = reinterpret_cast<const char*>(u8"[実行エラー]");
  // An error box would mean a built-in raised a run-time error even though the script still
  // reached its final Message.
  EXPECT_EQ(err.find(error_box), std::string::npos) << "no run-time error box: " << err;
}

using orvane_test::ReadPpm;

// A pixel of an RGB565 frame as the Draw unit's window shows it: three 5-bit channels (green its
// top five bits; the decoder's lowest green bit is no part of the Draw unit's colours), each
// widened by repeating its bits.
uint32_t Expand565(unsigned p) {
  // Shifting green by 6 drops its lowest bit and keeps five. For example, p = 0x0841 gives r = 1,
  // g = (0x0841 >> 6) & 31 = 1 and b = 1. Each channel widens to (1 << 3) | (1 >> 2) = 8, so the
  // result is 0x080808, while 0xFFFF gives 0xFFFFFF.
  const uint32_t r = p >> 11, g = (p >> 6) & 31, b = p & 31;
  return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

// The 32x24 clip runs at 10 frames per second for 0.5 s, so it holds five frames. The script plays
// it once, waits for its end, then shows the movie's frame image at (10, 20). The capture written
// at exit must hold the clip's last frame there.
TEST(MediaRun, AScriptShowsAMovieFrameThatTheCaptureHolds) {
  constexpr int kW = 32, kH = 24, kX = 10, kY = 20;
  orvane_test::ScratchDir dir("orvane_api_movie_run_");
  ASSERT_TRUE(orvane_test::MakeTestClip(dir.Path("clip.mkv"), kW, kH, 10, 0.5, false));
  const std::string frames = orvane_test::ReferenceFrames(dir.Path("clip.mkv"), "rgb565le", dir);
  // Five frames of 32 * 24 pixels at 2 bytes each make 7680 bytes of reference data.
  ASSERT_EQ(frames.size(), 5u * kW * kH * 2);
  // The wait loop polls IsMoviePlay after each WaitTime for at most 600 frames, about 10 s at 60
  // FPS. If the movie never ends, the script falls through to fail.
  const auto image = meiasm::Assemble(R"(.globals 16
.file "movie.asm"
.method main
.export 0
        OpSetInt g1, 1
        .builtin 1, g1             ; SetSpriteLevel 1
        OpSetString g2, "clip.mkv"
        .builtin 95, g2            ; LoadMovie
        .builtin 97, g0            ; SetMovie
        OpSetInt g3, 0
        .builtin 98, g3            ; PlayMovie once
        .builtin 143               ; IsMoviePlay
        OpJumpIfZero g0, fail
        OpSetInt g4, 60
        .builtin 15, g4            ; SetFPS 60
        OpSetInt g5, 600
frame:  .builtin 18                ; WaitTime (messages pumped: the end clears the flag)
        .builtin 143               ; IsMoviePlay
        OpJumpIfZero g0, ended
        OpSubConstInt g5, 1
        OpJumpIfNonZero g5, frame
        OpJump fail
ended:  .builtin 101               ; GetMovieImage: the last frame stays
        OpMove g6, g0
        .builtin 77, g6            ; SetImage
        .builtin 43, g3            ; SetImageLevel 0
        .builtin 29, g1            ; SetImageDraw
        OpSetInt g7, 10
        OpSetInt g8, 20
        .builtin 25, g7, g8        ; SetImagePos 10, 20
        .builtin 46                ; RenderSpriteScreen
        OpSetString g9, "movie ok"
        OpSetString g10, "run"
        .builtin 58, g9, g10, g3   ; Message
        .builtin 64                ; Exit
        OpHalt
fail:   OpSetString g9, "movie failed"
        OpSetString g10, "run"
        .builtin 58, g9, g10, g3
        .builtin 64
        OpHalt
)");
  dir.Write("movie.mei", std::string(image.begin(), image.end()));
  // The binary here runs straight from the build directory with an absolute script path, and
  // ORVANE_CAPTURE names the file that receives the final screen.
  const std::string command = "cd '" + dir.Dir() + "' && ORVANE_BACKEND=headless ORVANE_CAPTURE='" +
                              dir.Path("shot.ppm") + "' '" + ORVANE_BINARY_DIR + "/bin/orvane' '" +
                              dir.Path("movie.mei") + "' >out.txt 2>err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << dir.Read("err.txt");
  const std::string err = dir.Read("err.txt");
  EXPECT_NE(err.find("movie ok"), std::string::npos) << err;
  int w = 0, h = 0;
  const std::vector<uint32_t> shot = ReadPpm(dir.Path("shot.ppm"), &w, &h);
  // The capture is the whole 640x480 screen, so the comparison below indexes it with a row width
  // of 640.
  ASSERT_EQ(w, 640) << err;
  ASSERT_EQ(h, 480);
  // The shown rectangle is the clip's last frame, whole, and nothing lies beside it.
  int matched = -1;
  // All five frames are tried so that a mismatch can say whether no frame of the clip was shown
  // (-1) or only an earlier one.
  for (int k = 0; k < 5 && matched < 0; ++k) {
    bool same = true;
    for (int y = 0; y < kH && same; ++y)
      for (int x = 0; x < kW && same; ++x) {
        // This is the byte offset of pixel (x, y) of frame k. For example, k = 4, y = 0, x = 0
        // gives 4 * 768 * 2 = 6144.
        const size_t at = (size_t(k) * kW * kH + size_t(y) * kW + x) * 2;
        // The reference frames are little-endian RGB565, so the low byte comes first.
        const unsigned p = static_cast<uint8_t>(frames[at]) | static_cast<uint8_t>(frames[at + 1]) << 8;
        same = shot[size_t(kY + y) * 640 + kX + x] == Expand565(p);
      }
    if (same) matched = k;
  }
  EXPECT_EQ(matched, 4) << "the capture shows no frame of the clip (-1) or not the last";
  // The pixel just above the rectangle's top-left corner, (10, 19), and the pixel diagonally past
  // its bottom-right corner, (42, 44), must both stay black.
  EXPECT_EQ(shot[size_t(kY - 1) * 640 + kX], 0u);
  EXPECT_EQ(shot[size_t(kY + kH) * 640 + kX + kW], 0u);
}

}  // namespace
