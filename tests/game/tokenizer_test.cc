// The line tokenizer: characters, tokens with quotes and escapes, and number conversions.
#include "game/tokenizer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/common.h"

namespace {

// One ReadOption result. The defaulted == compares name, value and end flag together, so a whole
// token list can be checked with one EXPECT_EQ.
struct Token {
  std::string name;
  std::string value;
  bool end;
  bool operator==(const Token&) const = default;
};

// Gives gtest a readable {name|value|end} form when a token comparison fails.
std::ostream& operator<<(std::ostream& os, const Token& t) {
  return os << "{" << t.name << "|" << t.value << "|" << t.end << "}";
}

// Every token of a line read with ReadOption until the end flag is set.
std::vector<Token> Tokens(const std::string& line, CharCode terminator = 0, const char** rest = nullptr) {
  std::vector<Token> tokens;
  const char* cursor = line.c_str();
  bool end = false;
  // The cap of 64 tokens ends the loop even if the end flag is never set; the list comparison then
  // fails instead of the test hanging.
  while (!end && tokens.size() < 64) {
    char name[1024], value[1024];
    ReadOption(cursor, name, sizeof(name), value, sizeof(value), end, terminator);
    tokens.push_back({name, value, end});
  }
  // Hands back the cursor after the last token, so the terminator tests can check what is left
  // unread.
  if (rest) *rest = cursor;
  return tokens;
}

TEST(ReadChar, DoubleByteCharactersAndLineEnds) {
  // A lead byte followed by its trail is returned as one value, lead byte high: 0x82, 0xA0 gives
  // 0x82a0.
  const char* p = "a\x82\xa0\x95\x5c\r b";
  EXPECT_EQ(ReadChar(p), 'a');
  EXPECT_EQ(ReadChar(p), 0x82a0);
  EXPECT_EQ(ReadChar(p), 0x955c);  // a trail byte 0x5C is part of the character
  EXPECT_EQ(ReadChar(p), 0);       // the carriage return ends the line and is not consumed
  // The line end is sticky: another call at the carriage return returns 0 again and still leaves
  // the pointer on it.
  EXPECT_EQ(ReadChar(p), 0);
  EXPECT_EQ(*p, '\r');

  const char* q = "x\ny";
  ReadChar(q);
  EXPECT_EQ(ReadChar(q), 0);
  EXPECT_EQ(*q, '\n');
}

TEST(ReadChar, LoneLeadByteAtTheEndIsNotReadPast) {
  // Exactly two bytes on the heap: a lead byte and the NUL, so ASan sees any read past them.
  std::unique_ptr<char[]> text(new char[2]{'\x82', '\0'});
  const char* p = text.get();
  // A lead byte just before the NUL comes back alone and moves the pointer one byte only.
  EXPECT_EQ(ReadChar(p), 0x82);
  EXPECT_EQ(p, text.get() + 1);
  EXPECT_EQ(ReadChar(p), 0);

  const char* q = "\x82\n";
  // A lead byte before a line feed is also returned alone; the line feed is not taken as its
  // trail.
  EXPECT_EQ(ReadChar(q), 0x82);
  EXPECT_EQ(ReadChar(q), 0);
}

TEST(PutChar, AppendsWhileThereIsRoomForTheTerminator) {
  char buffer[4] = {};
  size_t length = 0;
  PutChar(buffer, sizeof(buffer), length, 'a');
  PutChar(buffer, sizeof(buffer), length, 0x82a0);  // 1 + 2 < 4
  EXPECT_EQ(length, 3u);
  PutChar(buffer, sizeof(buffer), length, 'b');  // 3 + 1 is not below 4: dropped
  EXPECT_EQ(length, 3u);
  length = 2;
  PutChar(buffer, sizeof(buffer), length, 0x82a0);  // 2 + 2 is not below 4: dropped
  EXPECT_EQ(length, 2u);
  // The assignment resets length and passes that same variable, which PutChar updates by
  // reference; with a capacity of 0 nothing fits.
  PutChar(buffer, 0, length = 0, 'a');
  EXPECT_EQ(length, 0u);
}

TEST(SkipBlanks, SpacesTabsAndFullWidthSpaces) {
  const char* p = " \t\x81\x40 x y";
  SkipBlanks(p);
  EXPECT_STREQ(p, "x y");
  // SkipWord stops at the next blank and leaves it in place for SkipBlanks.
  SkipWord(p);
  EXPECT_STREQ(p, " y");
  const char* q = "\x81\x40";
  SkipBlanks(q);
  EXPECT_EQ(*q, '\0');
  const char* w = "ab\x95\x5c";
  // A double-byte character with a 0x5C trail is stepped over whole, so the word runs to the NUL.
  SkipWord(w);
  EXPECT_EQ(*w, '\0');
}

// Each list runs up to and including the token that sets the end flag; a trailing blank adds one
// last empty token.
TEST(ReadOption, TokenLists) {
  const struct {
    const char* line;
    std::vector<Token> tokens;
  } cases[] = {
      {"", {{"", "", true}}},
      {"a", {{"a", "", true}}},
      {"a b", {{"a", "", false}, {"b", "", true}}},
      {"a b ", {{"a", "", false}, {"b", "", false}, {"", "", true}}},
      {"  pos = 3 x", {{"pos", "3", false}, {"x", "", true}}},
      {"file=\"a b\" x=1", {{"file", "a b", false}, {"x", "1", true}}},
      {"v=a\"b c\"d", {{"v", "ab cd", true}}},
      {"v=a\\ b", {{"v", "a b", true}}},
      {"v=\\\"x\\\\", {{"v", "\"x\\", true}}},
      {"v=\"a=b\" w", {{"v", "a=b", false}, {"w", "", true}}},
      {"v=\"open to the end", {{"v", "open to the end", true}}},
      {"v=x\\", {{"v", "x", true}}},
      {"a\"b c", {{"a\"b", "", false}, {"c", "", true}}},  // quotes mean nothing in names
      {"n\\m=1", {{"n\\m", "1", true}}},
      {"a\x81\x40"
       "b",
       {{"a", "", false}, {"b", "", true}}},
      {"\x95\x5c=\x95\x5c\x95\x5c", {{"\x95\x5c", "\x95\x5c\x95\x5c", true}}},  // 0x5C trails are no escapes
      {"a=", {{"a", "", true}}},
      {"a= b", {{"a", "b", true}}},
      {"=v", {{"", "v", true}}},
      {"x=1\r y=2", {{"x", "1", true}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.line), c.tokens) << c.line;
}

// The terminator ends the list like the line end, but it is consumed, so rest points just past it.
TEST(ReadOption, TerminatorEndsTheListAndIsConsumed) {
  const struct {
    std::string line;
    std::vector<Token> tokens;
    const char* rest;
  } cases[] = {
      {"a=1 b]tail", {{"a", "1", false}, {"b", "", true}}, "tail"},
      {"a=x]tail", {{"a", "x", true}}, "tail"},
      {"a=\"x]y\"]z", {{"a", "x]y", true}}, "z"},  // inside quotes it is an ordinary character
      {"]", {{"", "", true}}, ""},
  };
  for (const auto& c : cases) {
    const char* rest = nullptr;
    EXPECT_EQ(Tokens(c.line, ']', &rest), c.tokens) << c.line;
    EXPECT_STREQ(rest, c.rest) << c.line;
  }
}

// Unlike ReadOption, quotes and backslashes stay in the value as written; a name buffer of 3 holds
// two characters and the NUL.
TEST(NextOption, KeepsRawValuesAndCutsToTheBuffers) {
  const char* cursor = "name=\"a b\"\\x";
  bool end = false;
  char name[3], value[64];
  NextOption(cursor, name, sizeof(name), value, sizeof(value), end, 0);
  EXPECT_STREQ(name, "na");
  EXPECT_STREQ(value, "\"a b\"\\x");
  EXPECT_TRUE(end);
  // Once the end flag is set, nothing more is read.
  NextOption(cursor, name, sizeof(name), value, sizeof(value), end, 0);
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(value, "");
  // A null buffer is skipped.
  cursor = "x=1";
  end = false;
  NextOption(cursor, nullptr, 0, value, sizeof(value), end, 0);
  EXPECT_STREQ(value, "1");
}

TEST(UnquoteValue, InPlaceAndCut) {
  char buffer[32] = "\"a\\\"b\" c\\\\";
  // The same buffer is both source and output: quotes are removed and backslash escapes resolved
  // in place.
  UnquoteValue(buffer, sizeof(buffer), buffer);
  EXPECT_STREQ(buffer, "a\"b c\\");
  char small[4];
  UnquoteValue(small, sizeof(small), "\"abcdef\"");
  EXPECT_STREQ(small, "abc");
  char kanji[4];
  // Four bytes hold "a", one double-byte character and the NUL; the second character is dropped
  // whole, never split.
  UnquoteValue(kanji, sizeof(kanji), "a\x82\xa0\x82\xa0");
  EXPECT_STREQ(kanji, "a\x82\xa0");
}

// Blanks, an optional sign touching the digits, then digits up to the first other character;
// values beyond 32 bits clamp to INT32_MIN or INT32_MAX.
TEST(ToInt, DecimalPrefixesClamped) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"12", 12},
      {"  -7x", -7},
      {"+5", 5},
      {"abc", 0},
      {"", 0},
      {"12abc", 12},
      {"- 3", 0},
      {"\t\n42", 42},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", INT32_MIN},
      {"-99999999999999999999", INT32_MIN},
      {"99999999999999999999999", INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(ToInt(c.text), c.value) << c.text;
}

// Only digits, a point and an exponent are read: words like inf or nan and hex give 0, an exponent
// without digits is ignored, and overflow clamps to plus or minus FLT_MAX.
TEST(ToFloat, TheDecimalGrammarOnly) {
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"500.0", 500.0f}, {" -1.5e2x", -150.0f}, {".25", 0.25f},     {"3.", 3.0f},
      {"1e", 1.0f},      {"1e+", 1.0f},         {"abc", 0.0f},      {"", 0.0f},
      {".", 0.0f},       {"inf", 0.0f},         {"nan", 0.0f},      {"-infinity", 0.0f},
      {"0x10", 0.0f},    {"+2", 2.0f},          {"1e999", FLT_MAX}, {"-1e999", -FLT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(ToFloat(c.text), c.value) << c.text;
}

TEST(ToFloat, ReadsOnlyTheFirst32Characters) {
  // 40 digits: only the first 32 count.
  EXPECT_FLOAT_EQ(ToFloat("1111111111111111111111111111111111111111"), 1.1111111111111111e31f);
  // The 12345 lies past the 32nd character, so only zeros are read.
  EXPECT_EQ(ToFloat("0000000000000000000000000000000012345"), 0.0f);
  EXPECT_EQ(ToFloat("                               7"), 7.0f);
  // Leading blanks count toward the 32 too: one blank more pushes the 7 out of reach.
  EXPECT_EQ(ToFloat("                                7"), 0.0f);
}

TEST(IsName, AsciiCaseOnly) {
  // Only ASCII letters compare without case; any byte of a double-byte character must match
  // exactly.
  EXPECT_TRUE(IsName("GoTo", "goto"));
  EXPECT_FALSE(IsName("goto", "gotox"));
  EXPECT_FALSE(IsName("\x82\xa0", "\x82\xa1"));  // trail bytes differ
  EXPECT_FALSE(IsName("\x82\x61", "\x82\x41"));  // a trail byte is no letter
  EXPECT_TRUE(IsName("", ""));
  EXPECT_TRUE(StartsWithName("abcX", "ABC"));
  EXPECT_FALSE(StartsWithName("ab", "abc"));
  char buffer[4];
  // CopyCut keeps at most size - 1 characters and the NUL.
  CopyCut(buffer, sizeof(buffer), "abcdef");
  EXPECT_STREQ(buffer, "abc");
  buffer[0] = 'z';
  // A size of 0 writes nothing, not even the NUL.
  CopyCut(buffer, 0, "abc");
  EXPECT_EQ(buffer[0], 'z');
}

}  // namespace
