// Host paths: cp932 engine paths to UTF-8 host paths with a case-insensitive component match, and
// the reversible rule for host names that cp932 cannot spell.
#include "platform/hostpath.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/cp932.h"

namespace orvane {
namespace {

using cp932::IsLeadByte;

// Host names that cp932 cannot spell keep every byte through one reversible rule: each byte
// (0x80-0xFF) of such a character, and each byte that is not UTF-8 at all, becomes the
// double-byte character 0xF0 t of the user-defined area, t running over 0x40-0x7E then
// 0x80-0xC0 for the bytes 0x80-0xFF. Private-use characters that cp932 would give those codes
// are escaped the same way, so every engine name maps back to exactly one host name.
constexpr unsigned char kEscapeLead = 0xF0;

bool IsEscapeTrail(unsigned char t) {
  return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xC0);
}
unsigned char EscapeTrail(unsigned char byte) {
  const unsigned i = byte - 0x80u;
  return static_cast<unsigned char>(i < 63 ? 0x40 + i : 0x80 + (i - 63));
}
unsigned char EscapedByte(unsigned char trail) {
  return static_cast<unsigned char>(0x80 + (trail <= 0x7E ? trail - 0x40 : 63 + (trail - 0x80)));
}

// Private-use characters U+E000-U+E757: what iconv gives for the user-defined area.
bool IsUserAreaCharacter(std::string_view sequence) {
  if (sequence.size() != 3) return false;
  const unsigned value = (static_cast<unsigned char>(sequence[0]) & 0x0Fu) << 12 |
                         (static_cast<unsigned char>(sequence[1]) & 0x3Fu) << 6 |
                         (static_cast<unsigned char>(sequence[2]) & 0x3Fu);
  return value >= 0xE000 && value <= 0xE757;
}

void AppendEscaped(std::string_view bytes, std::string* out) {
  for (unsigned char b : bytes) {
    out->push_back(static_cast<char>(kEscapeLead));
    out->push_back(static_cast<char>(EscapeTrail(b)));
  }
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

std::string LowerAscii(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return lower;
}

// A folder's names by their ASCII-lowered form, each to the smallest name of that form, as read
// with the folder's status taken just before.
struct FolderListing {
  std::string dir;
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{}, modified{};
  std::unordered_map<std::string, std::string> names;
};

// A game looks for one picture under several extensions, each miss a read of its folder, many
// times a second. The last folders read are kept and taken again while the folder's status says
// that no name in it was added, removed or renamed since: each of those sets the folder's change
// and modification times to the system clock at that moment. A listing is kept only when both
// times were at least kSettledNs behind the clock before the folder was read, so a later change
// can never leave them as they were, even on file systems that keep times in steps of two seconds
// (FAT) and with the coarse clock the times are taken from.
constexpr int64_t kSettledNs = 3'000'000'000;
constexpr size_t kKeptFolders = 8;
std::mutex g_folders_mutex;
FolderListing g_folders[kKeptFolders];
size_t g_next_folder = 0;  // the slot the next listing takes

int64_t Ns(const timespec& t) {
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// *match: the entry of dir (empty: the working folder; else ending in '/') whose name equals name
// ignoring ASCII case (the smallest such name, so the choice does not depend on directory order),
// or an empty string. False when the folder itself does not exist (a link to nothing exists and
// holds no names, as does a folder that cannot be read).
bool FindIgnoringCase(const std::string& dir, std::string_view name, std::string* match) {
  match->clear();
  const std::string path = dir.empty() ? "." : dir;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Exists(path.size() > 1 ? path.substr(0, path.size() - 1) : path);
  if (!S_ISDIR(st.st_mode)) return true;
  const std::string key = LowerAscii(name);
  {
    std::lock_guard lock(g_folders_mutex);
    for (const FolderListing& kept : g_folders) {
      if (kept.dir != path || kept.device != st.st_dev || kept.inode != st.st_ino ||
          !SameTime(kept.changed, st.st_ctim) || !SameTime(kept.modified, st.st_mtim))
        continue;
      const auto it = kept.names.find(key);
      if (it != kept.names.end()) *match = it->second;
      return true;
    }
  }
  DIR* d = opendir(path.c_str());
  if (!d) return true;
  const int64_t settled = Ns(now) - kSettledNs;
  if (Ns(st.st_ctim) > settled || Ns(st.st_mtim) > settled) {
    // Changed of late: looked through once, not kept.
    while (struct dirent* e = readdir(d)) {
      const std::string_view entry(e->d_name);
      if (EqualsIgnoringAsciiCase(entry, name) && (match->empty() || entry < *match))
        *match = std::string(entry);
    }
    closedir(d);
    return true;
  }
  FolderListing read;
  while (struct dirent* e = readdir(d)) {
    const std::string_view entry(e->d_name);
    std::string& best = read.names[LowerAscii(entry)];
    if (best.empty() || entry < best) best = std::string(entry);
  }
  closedir(d);
  const auto it = read.names.find(key);
  if (it != read.names.end()) *match = it->second;
  read.dir = path;
  read.device = st.st_dev;
  read.inode = st.st_ino;
  read.changed = st.st_ctim;
  read.modified = st.st_mtim;
  std::lock_guard lock(g_folders_mutex);
  g_folders[g_next_folder] = std::move(read);
  g_next_folder = (g_next_folder + 1) % kKeptFolders;
  return true;
}

}  // namespace

bool Cp932ToUtf8(std::string_view cp932, std::string* utf8, bool lossy) {
  return cp932::ToUtf8(cp932, utf8, lossy);
}

bool Utf8ToCp932(std::string_view utf8, std::string* cp932) {
  return cp932::FromUtf8(utf8, cp932, false);
}

bool HostTextFromEngine(std::string_view engine, std::string* host) {
  std::string out, piece;
  size_t start = 0;  // of the run of ordinary text not yet converted
  auto flush = [&](size_t end) {
    if (end > start) {
      if (!cp932::ToUtf8(engine.substr(start, end - start), &piece)) return false;
      out += piece;
    }
    return true;
  };
  for (size_t i = 0; i < engine.size();) {
    const unsigned char c = static_cast<unsigned char>(engine[i]);
    if (c == kEscapeLead && i + 1 < engine.size() &&
        IsEscapeTrail(static_cast<unsigned char>(engine[i + 1]))) {
      if (!flush(i)) return false;
      out.push_back(static_cast<char>(EscapedByte(static_cast<unsigned char>(engine[i + 1]))));
      i += 2;
      start = i;
      continue;
    }
    i += IsLeadByte(c) && i + 1 < engine.size() ? 2 : 1;
  }
  if (!flush(engine.size())) return false;
  *host = std::move(out);
  return true;
}

void EngineTextFromHost(std::string_view host, std::string* engine) {
  std::string out, piece;
  // Most names convert whole.
  bool plain = cp932::FromUtf8(host, &out);
  for (size_t i = 0; plain && i + 2 < host.size(); ++i)
    if (IsUserAreaCharacter(host.substr(i, 3))) plain = false;
  if (plain) {
    *engine = std::move(out);
    return;
  }
  out.clear();
  for (size_t i = 0; i < host.size();) {
    const size_t n = cp932::Utf8SequenceLength(host.substr(i));
    if (n == 0) {  // not UTF-8
      AppendEscaped(host.substr(i, 1), &out);
      ++i;
      continue;
    }
    const std::string_view sequence = host.substr(i, n);
    if (!IsUserAreaCharacter(sequence) && cp932::FromUtf8(sequence, &piece)) {
      out += piece;
    } else {
      AppendEscaped(sequence, &out);
    }
    i += n;
  }
  *engine = std::move(out);
}

bool HostPathFromEngine(std::string_view engine_path, std::string* host_path) {
  HostPathSeen seen;
  struct stat status;
  return HostPathFromEngine(engine_path, host_path, &seen, &status);
}

bool HostPathFromEngine(std::string_view engine_path, std::string* host_path, HostPathSeen* seen,
                        struct stat* seen_status) {
  *seen = HostPathSeen::kUnknown;
  std::string slashed(engine_path);
  for (size_t i = 0; i < slashed.size(); ++i) {
    unsigned char c = slashed[i];
    if (IsLeadByte(c) && i + 1 < slashed.size()) {
      ++i;
    } else if (c == '\\') {
      slashed[i] = '/';
    }
  }
  std::string utf8;
  if (!HostTextFromEngine(slashed, &utf8)) return false;
  if (utf8.empty()) {
    host_path->clear();
    return true;
  }
  if (lstat(utf8.c_str(), seen_status) == 0) {
    *seen = HostPathSeen::kPresent;
    *host_path = std::move(utf8);
    return true;
  }
  // Most misses are of the last name only (one file tried under several extensions, or a new
  // file): when its folder exists as written, only that name is looked for ignoring case, without
  // looking at every folder above it again. The walk below gives the same path.
  const size_t slash = utf8.rfind('/');
  if (slash != std::string::npos && slash + 1 < utf8.size()) {
    const std::string_view last(utf8.data() + slash + 1, utf8.size() - slash - 1);
    std::string folder = utf8.substr(0, slash + 1), match;
    if (last != "." && last != ".." && FindIgnoringCase(folder, last, &match)) {
      if (match.empty()) *seen = HostPathSeen::kMissing;
      *host_path = match.empty() ? std::move(utf8) : std::move(folder) + match;
      return true;
    }
  }
  // Walk the components, replacing each missing one by an existing entry that differs in case.
  std::string out = utf8[0] == '/' ? "/" : "";
  bool found_all = true;
  size_t pos = 0;
  while (pos < utf8.size()) {
    size_t end = utf8.find('/', pos);
    if (end == std::string::npos) end = utf8.size();
    std::string_view comp(utf8.data() + pos, end - pos);
    if (!comp.empty()) {
      std::string dir = out;
      std::string candidate = out + std::string(comp);
      if (found_all && comp != "." && comp != ".." && !Exists(candidate)) {
        std::string match;
        FindIgnoringCase(dir, comp, &match);
        if (match.empty()) {
          found_all = false;
        } else {
          candidate = dir + match;
        }
      }
      out = std::move(candidate);
      if (end < utf8.size()) out.push_back('/');
    }
    pos = end + 1;
  }
  *host_path = std::move(out);
  return true;
}

bool CurrentHostFolder(std::string* folder, std::string* why) {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) != nullptr) {
    *folder = buffer;
    return true;
  }
  // ERANGE is the buffer's limit, not a folder that cannot be read: name it as what it is.
  const int error = errno;
  if (why) {
    *why = error == ERANGE || error == ENAMETOOLONG
               ? std::string("the current folder's path is too long")
               : std::string("the current folder cannot be read (getcwd: ") + std::strerror(error) + ")";
  }
  return false;
}

}  // namespace orvane
