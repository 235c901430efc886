// cp932 <-> UTF-8 on glibc's iconv, one descriptor per thread and direction.
#include "platform/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace orvane::cp932 {
namespace {

// Holds one iconv descriptor for a single direction; from_utf8 tells Run whether a skipped bad
// character may be stepped over as a whole UTF-8 sequence.
class Converter {
 public:
  // iconv_open returns (iconv_t)-1 when it cannot convert between the two encodings; the
  // descriptor is kept as it is, and every Run on it then returns false.
  Converter(const char* to, const char* from, bool from_utf8)
      : cd_(iconv_open(to, from)), from_utf8_(from_utf8) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  // Copying is deleted so that exactly one object closes the descriptor.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts in; an invalid or unmappable sequence fails, or with lossy becomes '?' and is
  // skipped (a whole UTF-8 sequence when the input is UTF-8 and the sequence is valid).
  bool Run(std::string_view in, std::string* out, bool lossy) {
    // out is emptied first; when a run fails without lossy, out still holds the text converted
    // before the failing sequence, because each buffer is appended before the error is checked.
    out->clear();
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return false;
    // Resets the conversion state, because the converter is thread_local and reused, and an
    // earlier call may have stopped in the middle of a sequence.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buf[512];
    // Each pass converts into the 512-byte buffer and appends it; E2BIG only means the buffer
    // filled, so the loop goes on with the input that is left.
    while (src_left > 0) {
      char* dst = buf;
      size_t dst_left = sizeof buf;
      size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out->append(buf, static_cast<size_t>(dst - buf));
      if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
      if (!lossy) return false;
      out->push_back('?');
      // With lossy, one byte is skipped. For UTF-8 input, a sequence that Utf8SequenceLength finds
      // valid (a character cp932 lacks) is skipped whole; an invalid or truncated byte is skipped
      // alone.
      size_t skip = 1;
      if (from_utf8_) {
        size_t n = Utf8SequenceLength(std::string_view(src, src_left));
        if (n > 0) skip = n;
      }
      src += skip;
      src_left -= skip;
      // The reset after a skip drops whatever partial state iconv kept for the rejected bytes.
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    // A final call with no input flushes any pending shift sequence into out.
    char* dst = buf;
    size_t dst_left = sizeof buf;
    iconv(cd_, nullptr, nullptr, &dst, &dst_left);
    out->append(buf, static_cast<size_t>(dst - buf));
    return true;
  }

 private:
  iconv_t cd_;
  bool from_utf8_;
};

}  // namespace

// Rejects overlong forms, surrogates and values above U+10FFFF. Example: C3 A9 gives value 0x03 <<
// 6 | 0x29 = 0xE9, at least 0x80, so 2; E0 80 80 gives 0, below 0x800, so 0; ED A0 80 gives
// 0xD800, a surrogate, so 0.
size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  size_t n;
  unsigned min;
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong two-byte forms and F5 upward would pass U+10FFFF, so both
  // ranges fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < n) return 0;
  // 0x7F >> n keeps the lead byte's payload bits: 5 for n = 2, 4 for n = 3, 3 for n = 4.
  unsigned value = c & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    const unsigned char t = static_cast<unsigned char>(text[i]);
    if ((t & 0xC0) != 0x80) return 0;
    value = value << 6 | (t & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return n;
}

namespace {

// ASCII text is the same bytes in both encodings: it needs no converter (whose first use loads
// the encoding module).
bool CopyAscii(std::string_view in, std::string* out) {
  // Any byte of 0x80 or above returns false and leaves out untouched; empty input counts as ASCII
  // and gives an empty out.
  for (char c : in)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  out->assign(in);
  return true;
}

}  // namespace

bool ToUtf8(std::string_view cp932, std::string* utf8, bool lossy) {
  if (CopyAscii(cp932, utf8)) return true;
  // thread_local gives each thread its own descriptor, opened on its first non-ASCII text, because
  // an iconv descriptor carries conversion state between calls.
  thread_local Converter conv("UTF-8", "CP932", false);
  return conv.Run(cp932, utf8, lossy);
}

bool FromUtf8(std::string_view utf8, std::string* cp932, bool lossy) {
  if (CopyAscii(utf8, cp932)) return true;
  thread_local Converter conv("CP932", "UTF-8", true);
  return conv.Run(utf8, cp932, lossy);
}

// Example: a "b c" d""e gives three arguments: a, then b c, then d"e.
std::vector<std::string> SplitArguments(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  const size_t n = std::strlen(text);
  size_t i = 0;
  std::string arg;
  // Takes a lead byte together with the byte after it, whatever that byte is, so the pair is never
  // split; a lead byte that is the last byte is copied alone.
  auto copy_char = [&] {
    if (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < n) {
      arg.append(text + i, 2);
      i += 2;
    } else {
      arg += text[i++];
    }
  };
  for (;;) {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= n) break;
    arg.clear();
    while (i < n && text[i] != ' ' && text[i] != '\t') {
      if (text[i] != '"') {
        copy_char();
        continue;
      }
      // Outside a group, a doubled quote adds one literal quote and opens no group.
      if (i + 1 < n && text[i + 1] == '"') {
        arg += '"';
        i += 2;
        continue;
      }
      // Inside a group, blanks and tabs are copied. The group ends at a single quote, but the
      // argument goes on to the next blank outside, so a"b c"d is one argument, ab cd.
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            arg += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        copy_char();
      }
    }
    // The argument is pushed even when empty, as from a lone quote at the end of the text.
    out.push_back(arg);
  }
  return out;
}

}  // namespace orvane::cp932
