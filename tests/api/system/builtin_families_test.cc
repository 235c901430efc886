// Strings, math, conversions, type and date; paths; profiles; frame timing; the path exports.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "api/ov_api.h"
#include "base/dprofile.h"
#include "platform/mm/mmsystem.h"
#include "shell/cframetimer.h"
#include "shell/engine.h"
#include "tests/api/api_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_dir.h"
#include "vm/script_loader.h"

namespace {

constexpr uint32_t kStrMid = 106, kStrMidRight = 107, kStrCharLength = 108, kStrLength = 231, kCompare = 109,
                   kStrHex = 113, kStrPad = 114, kRound = 223, kGetType = 194, kGetDateTime = 188,
                   kRandom = 21, kSin = 61, kCos = 62, kTan = 238, kSqrt = 180, kAdjustRadian = 163,
                   kAdjustHalfRadian = 63;

// Three double-byte characters, the first with a 0x5C trail byte.
const std::string kThree = "表示あ";

TEST_F(BuiltinFrame, StrMidAndStrMidRightCountCharactersNotBytes) {
  const std::string six = "ab表cde";
  const struct {
    uint32_t n;
    std::string text;
    int32_t a, count;
    std::string want;
  } rows[] = {
      {kStrMid, kThree, 1, 1, "示"},
      {kStrMid, kThree, 5, 1, ""},
      {kStrMid, kThree, 1, -1, "示あ"},
      {kStrMid, kThree, -1, 2, ""},
      {kStrMid, kThree, 0, 0, ""},
      {kStrMid, "", 0, 3, ""},
      {kStrMid, kThree, 0, 2, "表示"},
      {kStrMidRight, six, 2, 2, "cd"},
      {kStrMidRight, six, 6, 2, ""},
      {kStrMidRight, six, 0, 5, "e"},
      {kStrMidRight, six, -1, 1, ""},
      {kStrMidRight, kThree, 1, 1, "示"},
      {kStrMid, std::string("a\x81", 2), 1, 1, "\x81"},  // a lead byte at the end stands alone
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text + " " + std::to_string(r.a) + " " + std::to_string(r.count));
    Str(1, r.text);
    Int(2, r.a);
    Int(3, r.count);
    Call(r.n, {1, 2, 3});
    EXPECT_EQ(ResultText(), r.want);
  }
}

TEST_F(BuiltinFrame, LengthsCompareAndHex) {
  Int(1, 123);
  Call(kStrLength, {1});
  EXPECT_EQ(Result()->ToInt(), 3);
  Str(1, "a表");
  Call(kStrLength, {1});
  EXPECT_EQ(Result()->ToInt(), 3);
  Call(kStrCharLength, {1});
  EXPECT_EQ(Result()->ToInt(), 2);

  const struct {
    std::string a, b;
    int32_t want;
  } compares[] = {{"AbC表", "aBc表", 1}, {"abc", "abcd", 0}, {"ab", "ac", 0}, {"表", "\x95\x7c", 0}};
  for (const auto& c : compares) {
    Str(1, c.a);
    Str(2, c.b);
    Call(kCompare, {1, 2});
    EXPECT_EQ(Result()->ToInt(), c.want) << c.a << " " << c.b;
  }
  Int(1, 12);
  Str(2, "12");
  Call(kCompare, {1, 2});
  EXPECT_EQ(Result()->ToInt(), 1);

  Int(1, -1);
  Call(kStrHex, {1});
  EXPECT_EQ(ResultText(), "ffffffff");
  Float(1, 1.0f);
  Call(kStrHex, {1});
  EXPECT_EQ(ResultText(), "3f800000");
  Str(1, "x");
  Call(kStrHex, {1});
  EXPECT_EQ(ResultText(), "x");
  Str(0, "self");  // the string argument is the result slot itself
  Call(kStrHex, {0u});
  EXPECT_EQ(ResultText(), "self");
}

TEST_F(BuiltinFrame, StrPadFillsToTheWidthAndNeverCutsANumber) {
  const struct {
    int kind;  // 0 int, 1 float, 2 string
    std::string value;
    std::string fill;
    int32_t width;
    std::string want;
  } rows[] = {
      {0, "7", "0", 3, "700"},
      {2, "abcdef", "x", 3, "abc"},
      {0, "123456", "0", 3, "123456"},  // a number longer than the width comes back whole
      {0, "5", "ab", -4, "5"},          // a negative width counts as 0
      {2, "abc", "x", -1, ""},
      {2, "a", "表", 4, "a表"},  // one byte left: a double-byte fill character is not split
      {2, "a", "xy", 6, "axyxyx"},
      {2, "a", "", 5, "a"},
      {1, "1.5", "-", 10, "1.500000--"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value + " " + r.fill + " " + std::to_string(r.width));
    if (r.kind == 0) Int(1, std::stoi(r.value));
    if (r.kind == 1) Float(1, std::stof(r.value));
    if (r.kind == 2) Str(1, r.value);
    Str(2, r.fill);
    Int(3, r.width);
    Call(kStrPad, {1, 2, 3});
    EXPECT_EQ(ResultText(), r.want);
  }
  // A value that is no number or string pads the text "(error)".
  Slot(1)->GetMember("m");
  Str(2, "*");
  Int(3, 9);
  Call(kStrPad, {1, 2, 3});
  EXPECT_EQ(ResultText(), "(error)**");
}

// Wide results against a per-character model of the fill, and widths past the 64 MiB limit:
// refused at once with the memory message, the result slot left as it was.
TEST_F(BuiltinFrame, StrPadBuildsWideResultsWholeAndRefusesThemPastTheLimit) {
  auto model = [](std::string text, const std::string& fill, size_t w) {
    for (size_t f = 0; !fill.empty() && text.size() < w;) {
      if (f >= fill.size()) f = 0;
      const size_t n = (DIsLeadByte(fill[f]) && f + 1 < fill.size()) ? 2 : 1;
      if (text.size() + n > w) break;
      text.append(fill, f, n);
      f += n;
    }
    return text;
  };
  const struct {
    std::string value, fill;
    int32_t width;
  } rows[] = {
      {"a", "表x", 300001},     // ends where only a lead byte would fit: the character is left out
      {"a", "表x", 300002},     // ... and where it fits whole
      {"ab", "x\x95", 100000},  // a lone lead byte closing the fill counts as one byte
      {"", "0123456789", 65537}, {"a", "bc", 64 << 20},  // exactly the limit
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.width));
    Str(1, r.value);
    Str(2, r.fill);
    Int(3, r.width);
    Call(kStrPad, {1, 2, 3});
    const std::string want = model(r.value, r.fill, static_cast<size_t>(r.width));
    EXPECT_EQ(Result()->type(), kScriptString);
    EXPECT_TRUE(ResultText() == want) << ResultText().size() << " bytes, want " << want.size();
  }
  EXPECT_TRUE(Boxes().empty());
  for (int32_t width : {(64 << 20) + 1, 1 << 28, INT32_MAX}) {
    SCOPED_TRACE(width);
    Boxes().clear();
    Result()->SetInt(31);
    Str(1, "a");
    Str(2, "b");
    Int(3, width);
    Call(kStrPad, {1, 2, 3});
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].text.find("メモリが足りません"), std::string::npos);
    EXPECT_EQ(Result()->int_value(), 31);
  }
  // An empty fill or a long enough text appends nothing, whatever the width.
  Str(2, "");
  Int(3, INT32_MAX);
  Call(kStrPad, {1, 2, 3});
  EXPECT_EQ(ResultText(), "a");
}

TEST_F(BuiltinFrame, RoundGoesToEvenAndOutOfRangeValuesGiveTheMachinesMinimum) {
  const struct {
    float in;
    int32_t want;
  } rows[] = {{2.5f, 2},
              {3.5f, 4},
              {-2.5f, -2},
              {1.4f, 1},
              {-1.6f, -2},
              {NAN, INT32_MIN},
              {INFINITY, INT32_MIN},
              {3e9f, INT32_MIN},
              {-2147483648.0f, INT32_MIN}};
  for (const auto& r : rows) {
    Float(1, r.in);
    Call(kRound, {1});
    EXPECT_EQ(Result()->ToInt(), r.want) << r.in;
  }
}

TEST_F(BuiltinFrame, GetTypeCodesSkipFiles) {
  const struct {
    uint32_t type;
    int32_t want;
  } rows[] = {{kScriptProfile, 9},         {kScriptNet, 10},       {kScriptTask, 11},
              {kScriptPluginFunction, 12}, {kScriptFile, -1},      {kScriptStream, -1},
              {kScriptWipe, -1},           {kScriptAaCharSet, -1}, {kScriptImage, 4}};
  for (const auto& r : rows) {
    DRef<DProfile> p;
    p.Alloc(1);
    Slot(1)->SetObject(DRef<void>::Convert(p), r.type, &ReleaseObjectValue);
    Call(kGetType, {1});
    EXPECT_EQ(Result()->ToInt(), r.want) << r.type;
  }
  Str(1, "s");
  Call(kGetType, {1});
  EXPECT_EQ(Result()->ToInt(), 2);
}

TEST_F(BuiltinFrame, GetDateTimeSetsEightMembersAndKeepsOthers) {
  Result()->GetMember("mine")->SetInt(42);
  Result()->GetMember("year")->SetInt(-1);
  Call(kGetDateTime);
  ASSERT_EQ(Result()->type(), kScriptRecord);
  EXPECT_EQ(Result()->GetMember("mine")->ToInt(), 42);
  EXPECT_GE(Result()->GetMember("year")->ToInt(), 2000);
  const int month = Result()->GetMember("month")->ToInt();
  EXPECT_TRUE(month >= 1 && month <= 12);
  EXPECT_LE(Result()->GetMember("week")->ToInt(), 6);
  EXPECT_LE(Result()->GetMember("millisecond")->ToInt(), 999);
  Int(0, 3);  // a non-structure becomes a new structure
  Call(kGetDateTime);
  EXPECT_EQ(Result()->type(), kScriptRecord);
}

TEST_F(BuiltinFrame, RandomFollowsTheSeededGeneratorModel) {
  SeedRandom(12345);
  uint32_t state = 12345;
  auto model = [&](int32_t lower, int32_t upper) {
    if (lower > upper) std::swap(lower, upper);
    state = state * 214013u + 2531011u;
    const int r = static_cast<int>((state >> 16) & 0x7FFF);
    return static_cast<int32_t>(lower + std::floor(r * (double(upper) - lower + 1) / 32768.0));
  };
  const int32_t pairs[][2] = {{3, 1}, {1, 3}, {5, 5}, {-10, 10}, {0, 100000}, {7, -7}};
  for (int round = 0; round < 50; ++round) {
    for (const auto& p : pairs) {
      Int(1, p[0]);
      Int(2, p[1]);
      Call(kRandom, {1, 2});
      const int32_t lo = std::min(p[0], p[1]), hi = std::max(p[0], p[1]);
      const int32_t got = Result()->ToInt();
      EXPECT_EQ(got, model(lo, hi - 1));
      if (lo == hi)
        EXPECT_TRUE(got == lo - 1 || got == lo);
      else
        EXPECT_TRUE(got >= lo && got < hi);
    }
    EXPECT_EQ(ovRandom(1, 3), model(1, 2));
  }
}

TEST_F(BuiltinFrame, SinCosTanReadTheTableIndexIncludingNegativeAngles) {
  const float half_pi = 1.5707964f;
  Float(1, -half_pi);
  Call(kSin, {1});
  EXPECT_EQ(Result()->float_value(), DimgSinTable[3072]);
  EXPECT_EQ(Result()->float_value(), -1.0f);
  Float(1, 0.0f);
  Call(kCos, {1});
  EXPECT_EQ(Result()->float_value(), DimgSinTable[1024]);
  Float(1, 0.7853982f);  // index 512: tangent 1
  Call(kTan, {1});
  EXPECT_NEAR(Result()->float_value(), 1.0f, 1e-5f);
  Float(1, half_pi);  // cosine entry 0 there
  Call(kTan, {1});
  EXPECT_EQ(Result()->float_value(), 0.0f);
  for (float bad : {NAN, INFINITY, -INFINITY, 1e30f}) {
    Float(1, bad);
    Call(kSin, {1});
    EXPECT_EQ(Result()->float_value(), DimgSinTable[0]) << bad;
  }
}

TEST_F(BuiltinFrame, SqrtFollowsTheBitRule) {
  const struct {
    float in;
    float want;
  } exact[] = {{4.0f, 2.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {-4.0f, 0.0f}, {-1.0f, INFINITY}, {16.0f, 4.0f}};
  for (const auto& r : exact) {
    Float(1, r.in);
    Call(kSqrt, {1});
    EXPECT_EQ(Result()->float_value(), r.want) << r.in;
  }
  // A sweep of positive values: within the table's 15-bit grain of the true root.
  for (float x = 1e-6f; x < 1e6f; x *= 1.37f) {
    Float(1, x);
    Call(kSqrt, {1});
    EXPECT_NEAR(Result()->float_value(), std::sqrt(x), std::sqrt(x) * 1e-4f) << x;
  }
}

TEST_F(BuiltinFrame, AdjustRadianTakesOneStepAndMakesTheVariableAFloat) {
  const struct {
    uint32_t n;
    float in, want;
  } rows[] = {{kAdjustRadian, -10.0f, -10.0f + 6.2831855f},
              {kAdjustRadian, 7.0f, 7.0f - 6.2831855f},
              {kAdjustRadian, 1.0f, 1.0f},
              {kAdjustHalfRadian, 4.0f, 4.0f - 3.1415927f},
              {kAdjustHalfRadian, -1.0f, -1.0f + 3.1415927f}};
  for (const auto& r : rows) {
    Float(4, r.in);
    Int(0, 9);
    Call(r.n, {4});
    EXPECT_EQ(Slot(4)->type(), kScriptFloat);
    EXPECT_EQ(Slot(4)->float_value(), r.want);
    EXPECT_EQ(Result()->ToInt(), 9);
  }
  Int(4, 1);
  Call(kAdjustRadian, {4});
  EXPECT_EQ(Slot(4)->type(), kScriptFloat);
}

// ---- Paths.

TEST_F(BuiltinFrame, PathBuiltinsTakeTheirArgumentsInTheirOrder) {
  SetProgramDirectory("/games/one/");
  Str(1, "data");
  Str(2, "pic");
  Str(3, "bmp");
  Call(121, {1, 2, 3});  // MargePath
  EXPECT_EQ(ResultText(), "data/pic.bmp");
  Str(3, "");
  Call(121, {1, 2, 3});
  EXPECT_EQ(ResultText(), "data/pic");

  Str(4, "a\\b\\name.txt");
  Int(1, 0), Int(2, 0), Int(3, 0);
  Call(120, {1, 2, 3, 4});  // SplitPath: the path is the fourth argument
  EXPECT_EQ(std::string(Slot(1)->ToStaticString()), "a/b/");
  EXPECT_EQ(std::string(Slot(2)->ToStaticString()), "name");
  EXPECT_EQ(std::string(Slot(3)->ToStaticString()), "txt");

  Str(1, "x/y.mei");
  Str(2, "");
  Call(123, {1, 2});  // GetAbsolutePath against the running directory
  EXPECT_EQ(ResultText(), "/games/one/x/y.mei");
  Str(1, "/games/one/x/y.mei");
  Str(2, "/games/one/");
  Call(122, {1, 2});  // GetRelativePath
  EXPECT_EQ(ResultText(), "x/y.mei");

  Str(1, "dir/file.txt");
  Str(2, "*.txt");
  Call(124, {1, 2});  // IsWildPathCompare: path, then pattern
  EXPECT_EQ(Result()->ToInt(), 1);
  Call(124, {2, 1});
  EXPECT_EQ(Result()->ToInt(), 0);

  Str(1, "表\\a/b");
  Call(128, {1});  // ConvSlashPath: the trail byte 0x5C of the first character stays
  EXPECT_EQ(ResultText(), "表/a/b");
  Call(127, {1});  // ConvYenPath
  EXPECT_EQ(ResultText(), "表\\a\\b");
}

// A path text or result that does not fit 263 bytes whole is refused through both faces: the
// built-in gives "" (IsWildPathCompare 0), the export leaves "" and writes nothing past the
// terminator. The longest text that fits comes back whole.
TEST_F(BuiltinFrame, PathTextsThatDoNotFitAreRefusedNeverCut) {
  const std::string program = "/" + std::string(260, 'g') + "/";  // 262 bytes
  SetProgramDirectory(program.c_str());
  const std::string a263(263, 'a'), a264(264, 'a');
  const std::string deep = [] {  // 131 levels: 262 bytes
    std::string d;
    for (int i = 0; i < 131; ++i) d += "/a";
    return d;
  }();
  enum Op { kSlash, kYen, kMarge, kSplitName, kAbsolute, kRelative, kWild };
  const struct {
    Op op;
    std::string a, b, c;
    std::string result;
  } rows[] = {
      {kSlash, a263, "", "", a263},
      {kSlash, a264, "", "", ""},
      {kYen, a263, "", "", a263},
      {kYen, a264, "", "", ""},
      {kMarge, std::string(200, 'd'), std::string(62, 'n'), "",
       std::string(200, 'd') + "/" + std::string(62, 'n')},
      {kMarge, std::string(200, 'd'), std::string(62, 'n'), "x", ""},  // the join is 265 bytes
      {kMarge, std::string(600, 'd'), "n", "", ""},
      {kSplitName, "d/" + std::string(261, 'n'), "", "", std::string(261, 'n')},
      {kSplitName, "d/" + std::string(262, 'n'), "", "", ""},
      {kAbsolute, "b", "", "", program + "b"},  // the empty base is the running directory
      {kAbsolute, "bb", "", "", ""},
      {kAbsolute, "b", "/" + std::string(261, 'a') + "/", "", ""},
      {kAbsolute, "/" + a264, "/x/", "", ""},
      {kAbsolute, "/x", "/" + a264, "", ""},
      {kRelative, "/b/c", "/a/a/", "", ".../b/c"},
      // 131 levels up before the path's 203 bytes: the relative form does not fit.
      {kRelative, "/b/" + std::string(200, 'x'), deep, "", ""},
      {kRelative, "/" + a264, "/", "", ""},
      {kWild, a263, "*", "", "1"},
      {kWild, a264, "*", "", "0"},
  };
  for (const bool builtin : {true, false}) {
    for (const auto& row : rows) {
      std::string got;
      if (builtin) {
        constexpr uint32_t numbers[] = {128, 127, 121, 120, 123, 122, 124};
        Str(1, row.a);
        Str(2, row.b);
        Str(3, row.c);
        if (row.op == kSplitName) {
          Str(4, row.a);
          Call(numbers[row.op], {1, 2, 3, 4});
          got = Slot(2)->ToStaticString();
        } else {
          Call(numbers[row.op], {1, 2, 3});
          got = row.op == kWild ? std::to_string(Result()->ToInt()) : ResultText();
        }
      } else {
        char out[300];
        std::memset(out, 'Z', sizeof out);
        switch (row.op) {
          case kSlash:
            ovConvSlashPath(out, row.a.c_str());
            break;
          case kYen:
            ovConvYenPath(out, row.a.c_str());
            break;
          case kMarge:
            ovMargePath(out, row.a.c_str(), row.b.c_str(), row.c.c_str());
            break;
          case kSplitName:
            ovSplitPath(nullptr, out, nullptr, row.a.c_str());
            break;
          case kAbsolute:
            ovGetAbsolutePath(out, row.a.c_str(), row.b.c_str());
            break;
          case kRelative:
            ovGetRelativePath(out, row.a.c_str(), row.b.c_str());
            break;
          case kWild:
            std::snprintf(out, sizeof out, "%d", ovIsWildPathCompare(row.a.c_str(), row.b.c_str()));
            break;
        }
        EXPECT_EQ(out[264], 'Z');
        got = out;
      }
      EXPECT_EQ(got, row.result) << (builtin ? "built-in " : "export ") << row.op << " " << row.a.size()
                                 << " " << row.b.size();
    }
  }
}

// Null texts read as empty, and a plug-in may convert a buffer in place.
TEST(PathExports, TolerateNullTextsAndOneBufferInAndOut) {
  char out[264] = "x";
  ovConvSlashPath(out, nullptr);
  EXPECT_STREQ(out, "");
  ovMargePath(out, nullptr, "n", nullptr);
  EXPECT_STREQ(out, "n");
  ovSplitPath(nullptr, out, nullptr, "d/n.e");
  EXPECT_STREQ(out, "n");
  ovGetAbsolutePath(out, "b", "/a/");
  EXPECT_STREQ(out, "/a/b");
  EXPECT_EQ(ovGetWindowsPath(out), 0);

  std::strcpy(out, "a\\b");
  ovConvSlashPath(out, out);
  EXPECT_STREQ(out, "a/b");
  ovMargePath(out, out, "n", "e");
  EXPECT_STREQ(out, "a/b/n.e");
  ovGetAbsolutePath(out, out, "/r/");
  EXPECT_STREQ(out, "/r/a/b/n.e");
  ovGetRelativePath(out, out, "/r/a/");
  EXPECT_STREQ(out, "b/n.e");
  ovSplitPath(nullptr, out, nullptr, out);
  EXPECT_STREQ(out, "n");
}

// ---- Profiles.

TEST_F(BuiltinFrame, ProfilesReadDefaultsWriteFilesAndResolveAgainstTheScript) {
  orvane_test::ScratchDir dir("orvane_api_profile");
  SetProgramDirectory((dir.Dir() + "/").c_str());
  Str(1, "7");
  Str(2, "fallback");
  Int(3, 7);
  Call(119, {1, 3});  // ReadProfileString without a profile: the default's text
  EXPECT_EQ(ResultText(), "7");
  Call(118, {1, 2});  // WriteProfileString without a profile: nothing
  EXPECT_TRUE(Boxes().empty());

  Str(4, "save.ini");
  Str(5, "sec");
  Call(115, {4, 5});  // LoadProfile of a file that does not exist
  ASSERT_EQ(Result()->type(), kScriptProfile);
  ScriptValue::Assign(*Result(), Slot(6));
  Call(117, {6});  // SetProfile
  Str(1, "key");
  Call(119, {1, 2});
  EXPECT_EQ(ResultText(), "fallback");
  Str(2, "value");
  Call(118, {1, 2});
  EXPECT_NE(dir.Read("save.ini").find("value"), std::string::npos);
  Str(2, "other");
  Call(119, {1, 2});
  EXPECT_EQ(ResultText(), "value");
}

// A section or file name that does not fit makes no profile, with one log line each: the result
// keeps its value, so nothing is selected and no write reaches a file of another name. A key that
// does not fit reads and writes nothing.
TEST_F(BuiltinFrame, ProfileNamesThatDoNotFitMakeNoProfile) {
  orvane_test::ScratchDir dir("orvane_api_profile");
  SetProgramDirectory((dir.Dir() + "/").c_str());
  const std::string cut(263 - dir.Dir().size() - 1, 'p');  // a name the cut path would have
  const struct {
    std::string file, section;
    const char* logged;
  } rows[] = {
      {"a.ini", std::string(264, 's'), "LoadProfile: the section does not fit"},
      {cut + ".ini", "sec", "LoadProfile: the path does not fit"},
      {dir.Dir() + "/" + cut + ".ini", "sec", "LoadProfile: the path does not fit"},
  };
  for (const auto& row : rows) {
    orvane_test::LogCapture log;
    Str(4, row.file);
    Str(5, row.section);
    Result()->SetInt(0);
    Call(115, {4, 5});
    EXPECT_EQ(Result()->type(), kScriptInt) << row.logged;
    ScriptValue::Assign(*Result(), Slot(6));
    Call(117, {6});
    Str(1, "key");
    Str(2, "value");
    Call(118, {1, 2});
    const std::string text = log.Text();
    EXPECT_NE(text.find(row.logged), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Dir()));
  // The longest section that fits makes a profile that writes.
  Str(4, "a.ini");
  Str(5, std::string(263, 's'));
  Call(115, {4, 5});
  ASSERT_EQ(Result()->type(), kScriptProfile);
  ScriptValue::Assign(*Result(), Slot(6));
  Call(117, {6});
  Call(118, {1, 2});
  EXPECT_NE(dir.Read("a.ini").find("key=value"), std::string::npos);

  // A key that does not fit is refused with one log line, though its cut form is a key of the
  // file: WriteProfileString writes nothing, ReadProfileString gives its default.
  const std::string key(263, 'k');
  Str(1, key);
  Str(2, "old");
  Call(118, {1, 2});
  for (const uint32_t number : {118u, 119u}) {
    orvane_test::LogCapture log;
    Str(1, key + "x");
    Str(2, "new");
    Call(number, {1, 2});
    if (number == 119) {
      EXPECT_EQ(ResultText(), "new");  // the default
    }
    const std::string text = log.Text();
    EXPECT_NE(text.find("ProfileString: the key does not fit 263 bytes"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  const std::string file = dir.Read("a.ini");
  EXPECT_NE(file.find(key + "=old"), std::string::npos) << file;
  EXPECT_EQ(file.find("new"), std::string::npos) << file;
}

// ---- Frame timing.

TEST_F(BuiltinFrame, FrameTimingBuiltinsDriveTheOneTimer) {
  orvane::clock::UseVirtualClock(100000);
  FrameTimer().Term();
  ASSERT_TRUE(FrameTimer().Init());
  Int(1, 60);
  Call(15, {1});  // SetFPS
  EXPECT_EQ(FrameTimer().GetIntervalFixed(), 1092267u);
  Call(16);  // GetDelayTime
  EXPECT_NEAR(Result()->float_value(), 16.666672f, 1e-5f);
  Int(1, 30);
  Call(15, {1});
  for (int i = 0; i < 70; ++i) Call(18);  // WaitTime: the virtual clock moves by the sleeps
  Call(281);                              // GetCurrentFPS
  EXPECT_EQ(Result()->ToInt(), 30);
  EXPECT_EQ(ovGetCurrentFPS(), 30);
  Call(17);  // ClearTime
  Call(176);
  EXPECT_EQ(Result()->ToInt(), 0);
  Int(1, 3);
  Call(280, {1});  // SetForceFrame
  ovSetFPS(60);
  EXPECT_EQ(FrameTimer().GetIntervalFixed(), 1092267u);
  FrameTimer().Term();
  orvane::clock::UseRealClock();
}

}  // namespace
