// The File unit: texts, data, positions, two files on one path, archive members.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/ddatafile.h"
#include "shell/cfilemanager.h"
#include "tests/support/failing_read.h"
#include "tests/support/scratch_dir.h"
#include "vm/script_loader.h"

namespace {

class FileUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_dir_ = GetProgramDirectory();
    SetProgramDirectory((dir_.Dir() + "/").c_str());
    ASSERT_TRUE(fm_.Start());
  }
  void TearDown() override {
    fm_.Term();
    SetProgramDirectory(saved_dir_.c_str());
  }
  DRef<CScriptFile> Open(const std::string& name, int mode, const DRef<DDataFile>& archive = {}) {
    DRef<CScriptFile> f;
    fm_.Open(&f, name.c_str(), archive, mode);
    return f;
  }
  // Every text until null, and whether the error flag is then set.
  static std::vector<std::string> Texts(CScriptFile& f, bool line) {
    std::vector<std::string> out;
    while (const char* t = f.ReadText(line)) out.push_back(t);
    EXPECT_TRUE(f.Flags() & CScriptFile::kError);
    return out;
  }

  orvane_test::ScratchDir dir_{"file_unit"};
  std::string saved_dir_;
  CFileManager fm_;
};

using Strings = std::vector<std::string>;

TEST_F(FileUnitTest, TextModes) {
  struct Case {
    std::string bytes;
    bool line;
    Strings want;
  } cases[] = {
      {"ab\r\ncd", true, {"ab", "cd"}},
      {"ab\r\ncd", false, {"ab\ncd"}},
      {"one\ntwo\n", true, {"one", "two"}},
      {std::string("a\0b\nc", 5), true, {"a", "b", "c"}},
      {std::string("x\0\0y", 4), false, {"x", "", "y"}},
      {"t\tab\x01\x1f!\n", true, {"t\tab!"}},
      {"\x82\xa0\x0a\x82\n", true, {"\x82\xa0", ""}},  // LF is no trail byte: the lone lead goes
      {"a\x82\nb\x82\r\nc\n", true, {"a", "b", "c"}},  // so lines never merge, with CR LF too
      {std::string("x\x82\0y\x82\ne", 7), false, {"x", "y\ne"}},
      {"\x82\x0a\x82\x41\n", false, {"\n\x82\x41\n"}},  // any other byte is taken as trail
      {std::string(1023, 'x') + "\x82\nz", true, {std::string(1023, 'x'), "", "z"}},  // across a refill
      {"ab\x82", true, {"ab"}},  // a lone lead byte at the end is consumed
      {"", true, {}},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string name = "t" + std::to_string(i++);
    dir_.Write(name, c.bytes);
    DRef<CScriptFile> f = Open(name, 1);
    ASSERT_TRUE(f) << name;
    EXPECT_EQ(Texts(*f, c.line), c.want) << name;
  }
}

// Every byte value at each of the first 20 offsets of a line (so at each place of the words the text
// is scanned in), alone and as the byte after a lead byte, against the rules: LF and NUL end the
// line, other bytes below 0x20 but TAB vanish, everything else stays; a lead byte takes the next
// byte as its trail unless that is NUL, LF or CR, and then the lead byte goes.
TEST_F(FileUnitTest, EveryByteAtEveryOffsetOfALine) {
  std::string bytes;
  Strings want;
  for (const std::string lead : {"", "\x82"}) {
    for (int v = 0; v < 256; ++v) {
      for (size_t k = 0; k < 20; ++k) {
        const std::string a(k, 'a'), b(20 - k, 'b');
        const char c = static_cast<char>(v);
        bytes += a + lead + c + b + "\n";
        if (v == 0x0A || v == 0) {
          want.push_back(a);
          want.push_back(b);
        } else if (lead.empty()) {
          want.push_back(v < 0x20 && v != 0x09 ? a + b : a + c + b);
        } else {
          want.push_back(v == 0x0D ? a + b : a + lead + c + b);
        }
      }
    }
  }
  dir_.Write("bytes", bytes);
  DRef<CScriptFile> f = Open("bytes", 1);
  ASSERT_TRUE(f);
  const Strings got = Texts(*f, true);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
}

TEST_F(FileUnitTest, LongLinesComeIn1023BytePieces) {
  std::string line(2000, 'x');
  line[1022] = '\x83';  // a lead byte as the 1023rd byte: its trail starts the next piece
  line[1023] = '\x41';
  dir_.Write("long", line);
  DRef<CScriptFile> f = Open("long", 1);
  Strings got = Texts(*f, true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], line.substr(0, 1023));
  EXPECT_EQ(got[1], line.substr(1023));

  // A lead byte as the 1024th byte of a full buffer: the piece ends before it, the next starts at it.
  std::string l2(1023, 'y');
  l2 += "\x83\x40zz";
  dir_.Write("long2", l2);
  f = Open("long2", 1);
  got = Texts(*f, true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(1023, 'y'));
  EXPECT_EQ(got[1], "\x83\x40zz");

  // Many control bytes before a line: removed, counted as consumed.
  std::string l3(5000, '\r');
  l3 += "end\nnext";
  dir_.Write("long3", l3);
  f = Open("long3", 1);
  EXPECT_STREQ(f->ReadText(true), "end");
  EXPECT_EQ(f->Tell(), 5004);
  EXPECT_STREQ(f->ReadText(true), "next");
}

TEST_F(FileUnitTest, DataSeekTellSizeAndRewind) {
  dir_.Write("hundred", std::string(100, 'h'));
  DRef<CScriptFile> f = Open("hundred", 1);
  EXPECT_EQ(f->GetSize(), 100);
  EXPECT_TRUE(f->Seek(-5, 2));
  EXPECT_EQ(f->Tell(), 95);
  char buf[1100];
  EXPECT_TRUE(f->Read(buf, 5));
  EXPECT_FALSE(f->Read(buf, 1));  // past the end
  EXPECT_EQ(f->Tell(), -1);
  f->Rewind();
  EXPECT_EQ(f->Tell(), 0);
  struct SeekCase {
    int32_t offset, origin;
    bool ok;
    int32_t tell;
  } seeks[] = {
      {1, 2, false, -1}, {-101, 2, false, -1}, {-100, 2, true, 0}, {-1, 0, false, -1},
      {50, 0, true, 50}, {-51, 1, false, -1},  {7, 3, false, -1},  {150, 0, true, 150},
  };
  for (const SeekCase& s : seeks) {
    f->Rewind();
    EXPECT_EQ(f->Seek(s.offset, s.origin), s.ok) << s.offset << "/" << s.origin;
    EXPECT_EQ(f->Tell(), s.tell) << s.offset << "/" << s.origin;
  }
  f->Rewind();
  EXPECT_FALSE(f->Read(buf, 1025));  // more than the buffer: refused
  EXPECT_TRUE(f->Flags() & CScriptFile::kError);
  EXPECT_FALSE(f->Seek(0, 0));  // the flag sticks
  EXPECT_EQ(f->GetSize(), -1);
  f->Rewind();
  EXPECT_TRUE(f->Read(buf, 100));
  EXPECT_FALSE(f->Write("x", 1));  // not writable: fails, flag not set
  EXPECT_FALSE(f->Flags() & CScriptFile::kError);
}

TEST_F(FileUnitTest, WritesNumbersTextsAndModes) {
  DRef<CScriptFile> f = Open("w", 6);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->WriteNumber(1));
  EXPECT_TRUE(f->WriteFloat(1.0f));
  EXPECT_TRUE(f->WriteText("ab", true));
  EXPECT_TRUE(f->WriteText("cd", false));
  char buf[4];
  EXPECT_FALSE(f->Read(buf, 1));  // not readable
  f->Close();
  EXPECT_EQ(dir_.Read("w"), std::string("\x01\0\0\0\0\0\x80\x3f"
                                        "ab\ncd\0",
                                        14));

  dir_.Write("m", "0123456789");
  f = Open("m", 2);  // opens at 0 and keeps the tail
  EXPECT_TRUE(f->WriteText("AB", false));
  f->Close();
  EXPECT_EQ(dir_.Read("m"), std::string("AB\0"
                                        "3456789",
                                        10));
  f = Open("m", 6);  // empties first
  f->Close();
  EXPECT_EQ(dir_.Read("m"), "");
  EXPECT_FALSE(Open("missing", 1));
  f = Open("rw", 3);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->WriteText("hello", true));
  EXPECT_TRUE(f->Seek(2, 0));
  EXPECT_TRUE(f->Chop());
  EXPECT_EQ(f->GetSize(), 2);
  f->Rewind();
  EXPECT_STREQ(f->ReadText(true), "he");
  EXPECT_EQ(fm_.EntryCount(), 1u);
  f->Close();
  EXPECT_EQ(fm_.EntryCount(), 0u);
}

TEST_F(FileUnitTest, TwoFilesOnOnePathSeeEachOthersWrites) {
  dir_.Write("shared", "old line\nsecond\n");
  DRef<CScriptFile> a = Open("shared", 1);
  DRef<CScriptFile> b = Open("./shared", 2);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(fm_.EntryCount(), 1u);
  EXPECT_STREQ(a->ReadText(true), "old line");  // a buffered the whole file
  EXPECT_TRUE(b->WriteText("new line", true));
  EXPECT_TRUE(b->WriteText("NEW", true));
  // a reads from its own position (9) the bytes b wrote.
  EXPECT_STREQ(a->ReadText(true), "NEW");
  a->Rewind();
  EXPECT_STREQ(a->ReadText(true), "new line");
  b->Close();
  EXPECT_EQ(fm_.EntryCount(), 1u);
  fm_.CloseAll();
  EXPECT_EQ(fm_.EntryCount(), 0u);
  EXPECT_FALSE(a->IsAttached());
  EXPECT_EQ(a->ReadText(true), nullptr);
}

// A file larger than the read-ahead block: lines and numbers that straddle the block's edges come
// whole with exact positions; a write through another object lands in bytes already read ahead,
// and the reader sees it; Chop still cuts at the position.
TEST_F(FileUnitTest, ReadAheadKeepsPositionsAndSeesWrites) {
  std::string text;
  for (int i = 0; text.size() < 3 * CScriptFile::kAheadSize; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "L%05d\n", i % 100000);  // 7 bytes: edges fall inside lines
    text += line;
  }
  dir_.Write("big", text);
  {
    DRef<CScriptFile> f = Open("big", 1);
    ASSERT_TRUE(f);
    size_t at = 0;
    for (const char* t; (t = f->ReadText(true)) != nullptr;) {
      ASSERT_EQ(std::string(t), text.substr(at, 6)) << at;
      at += 7;
      ASSERT_EQ(f->Tell(), static_cast<int32_t>(at));
    }
    EXPECT_EQ(at, text.size());
    // Numbers from an odd offset: one of them spans each block edge.
    f->Rewind();
    uint8_t two[2];
    ASSERT_TRUE(f->Read(two, 2));
    for (size_t off = 2; off + 4 <= text.size(); off += 4) {
      int32_t v = 0;
      ASSERT_TRUE(f->ReadNumber(&v)) << off;
      int32_t want;
      std::memcpy(&want, text.data() + off, 4);
      ASSERT_EQ(v, want) << off;
    }
  }
  DRef<CScriptFile> reader = Open("big", 1);
  DRef<CScriptFile> writer = Open("big", 2);
  ASSERT_TRUE(reader && writer);
  EXPECT_STREQ(reader->ReadText(true), "L00000");
  // Writes through the other object land inside the reader's buffer (line 2) and inside its
  // read-ahead block beyond that buffer (line 5000); the reader reads on from where it was,
  // without a seek, and must see both.
  ASSERT_TRUE(writer->Seek(7 * 2, 0));
  EXPECT_TRUE(writer->WriteText("NEW002", true));
  ASSERT_TRUE(writer->Seek(7 * 5000, 0));
  EXPECT_TRUE(writer->WriteText("NEW!!!", true));
  EXPECT_STREQ(reader->ReadText(true), "L00001");
  EXPECT_STREQ(reader->ReadText(true), "NEW002");
  for (int i = 3; i < 5000; ++i) ASSERT_STREQ(reader->ReadText(true), text.substr(7 * i, 6).c_str()) << i;
  EXPECT_STREQ(reader->ReadText(true), "NEW!!!");
  EXPECT_STREQ(reader->ReadText(true), "L05001");
  writer->Close();
  for (int i = 0; i < 3; ++i) reader->ReadText(true);
  EXPECT_EQ(reader->Tell(), 7 * 5005);
  DRef<CScriptFile> chopper = Open("big", 3);
  ASSERT_TRUE(chopper->Seek(7 * 6000, 0));
  EXPECT_STREQ(chopper->ReadText(true), "L06000");
  EXPECT_TRUE(chopper->Chop());
  EXPECT_EQ(chopper->GetSize(), 7 * 6001);
  EXPECT_EQ(chopper->ReadText(true), nullptr);
}

// A read that fails after open fails the text with the error flag: the bytes buffered before it
// never come back as a last, cut line, and the failure is not the end of an empty file either.
TEST_F(FileUnitTest, FailedReadIsAFailureNotTheEnd) {
  std::string text;
  for (int i = 0; text.size() < CScriptFile::kAheadSize + 5000; ++i) {
    char line[24];
    std::snprintf(line, sizeof line, "line %05d\n", i);  // 11 bytes: a line spans the block's edge
    text += line;
  }
  orvane_test::FailingRead memory(text);
  if (memory.Offset() == 0) GTEST_SKIP() << "no page below 2 GiB to map";
  DRef<CScriptFile> f = Open(orvane_test::FailingRead::kPath, 1);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->Seek(memory.Offset(), 0));
  size_t lines = 0;
  while (const char* t = f->ReadText(true)) {
    ASSERT_EQ(std::string(t), text.substr(lines * 11, 10)) << lines;
    ++lines;
  }
  EXPECT_TRUE(f->Flags() & CScriptFile::kError);
  // Only lines read whole before the failure, which may drop the buffer's worth read with it.
  EXPECT_LE(lines, CScriptFile::kAheadSize / 11);
  EXPECT_GT(lines, (CScriptFile::kAheadSize - CScriptFile::kBufferSize) / 11 - 1);
  // Data reads and a read that fails at once (an unmapped page) fail the same way.
  f->Rewind();
  ASSERT_TRUE(f->Seek(memory.Offset() + static_cast<int32_t>(text.size()) - 2, 0));
  int32_t n = 0;
  EXPECT_FALSE(f->ReadNumber(&n));
  EXPECT_TRUE(f->Flags() & CScriptFile::kError);
  f->Rewind();
  EXPECT_EQ(f->ReadText(false), nullptr);
  EXPECT_TRUE(f->Flags() & CScriptFile::kError);
}

TEST_F(FileUnitTest, ArchiveMembersAndNeverTheDisk) {
  dir_.Write("member.txt", "in archive\nline2");
  dir_.Write("disk_only.txt", "on disk");
  DFile src;
  ASSERT_TRUE(src.Open(DString(dir_.Path("member.txt").c_str()), DFile::kRead));
  {
    DDataFile builder;
    ASSERT_TRUE(builder.Create());
    ASSERT_TRUE(builder.AddMember(DString("data/Member.txt"), src));
    DFile out;
    ASSERT_TRUE(out.Open(DString(dir_.Path("a.kmf").c_str()),
                         DFile::kWrite | DFile::kOpenAlways | DFile::kCreateNew));
    ASSERT_TRUE(builder.Save(out));
  }
  DRef<DDataFile> archive;
  archive.Alloc(1);
  ASSERT_TRUE(archive->MountFile(DString(dir_.Path("a.kmf").c_str())));

  DRef<CScriptFile> f = Open("data\\member.txt", 1, archive);
  ASSERT_TRUE(f);
  EXPECT_EQ(Texts(*f, true), (Strings{"in archive", "line2"}));
  f->Rewind();
  EXPECT_TRUE(f->Seek(0, 2));
  // Past the member's end the move fails: the seek fails and the flag is set.
  f->Rewind();
  EXPECT_FALSE(f->Seek(100, 0));
  EXPECT_TRUE(f->Flags() & CScriptFile::kError);
  EXPECT_FALSE(Open("disk_only.txt", 1, archive));
  EXPECT_FALSE(Open(std::string(300, 'a'), 1, archive));
  // Writing opens use the disk.
  DRef<CScriptFile> w = Open("disk_only.txt", 3, archive);
  ASSERT_TRUE(w);
  EXPECT_STREQ(w->ReadText(true), "on disk");
}

TEST_F(FileUnitTest, StoppedUnitOpensNothing) {
  dir_.Write("x", "x");
  fm_.Term();
  EXPECT_FALSE(fm_.Term());
  EXPECT_FALSE(Open("x", 1));
  ASSERT_TRUE(fm_.Start());
  EXPECT_FALSE(fm_.Start());
  DRef<CScriptFile> f = Open("x", 1);
  ASSERT_TRUE(f);
  f.Release();  // the last reference closes the file and its entry
  EXPECT_EQ(fm_.EntryCount(), 0u);
}

}  // namespace
