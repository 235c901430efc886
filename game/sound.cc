// Sound effects and background music.
#include "game/sound.h"

#include <cstring>
#include <map>

#include "base/dstring.h"
#include "game/common.h"
#include "game/engine_api.h"
#include "game/error_report.h"
#include "game/resource.h"
#include "game/sprite.h"
#include "game/tokenizer.h"

namespace {

// LoadBgmList reads this list only if the engine reports it exists; without it the table stays
// empty and a non-empty bgmPlay then fails.
constexpr const char* kBgmList = "bgm/list.txt";
constexpr size_t kTokenSize = 1024;

// Holds the last effect's record so it stays referenced after sePlay returns, until the next
// sePlay replaces it or ReleaseSe drops it.
DRef<DSoundRes> g_current_se;

// The music table, kept by number: only the numbers the list defines hold a record, so a huge
// number costs one record. Numbers are searched in ascending order.
std::map<int32_t, DBgm>* g_bgm_table = nullptr;
// One more than the highest number read, not the number of records: numbers 2 and 7 give 8, and
// BgmRecord returns null for the gaps.
int64_t g_bgm_count = 0;
ApiHandle* g_stream = nullptr;
// The name bgmPlay was last given, kept even when nothing plays, so a repeated request for it is
// ignored.
char g_bgm_name[kBgmNameSize] = "";

// Created on first use, so the pointer stays null until a record is stored.
std::map<int32_t, DBgm>& Table() {
  if (!g_bgm_table) g_bgm_table = new std::map<int32_t, DBgm>();
  return *g_bgm_table;
}

void EmptyTable() {
  delete g_bgm_table;
  g_bgm_table = nullptr;
  g_bgm_count = 0;
}

[[noreturn]] void MissingData() {
  FatalError("BGM定義ファイルにおいてデータが不足しています");
}

// One line of the list: nothing for a blank line, else one "@bgm" entry into the table.
void ReadListLine(const char* line) {
  char name[kTokenSize];
  char value[kTokenSize];
  const char* cursor = line;
  bool end = false;
  // The first option on the line must be the command itself; an empty name means the line held
  // nothing.
  ReadOption(cursor, name, sizeof(name), value, sizeof(value), end, 0);
  if (name[0] == '\0') return;
  if (!IsName(name, "@bgm")) FatalError("BGM定義ファイルに不正なコマンド \"%s\" が存在します。", name);
  // A bare @bgm with no options after it is missing its data.
  if (end) MissingData();
  int32_t number = -1;
  DBgm record;
  while (!end) {
    ReadOption(cursor, name, sizeof(name), value, sizeof(value), end, 0);
    if (name[0] == '\0') continue;
    if (IsName(name, "no")) {
      number = ToInt(value);
    } else if (IsName(name, "name")) {
      DStrCopyToCharBoundary(value, record.name, sizeof(record.name));
    } else if (IsName(name, "prelude")) {
      DStrCopyToCharBoundary(value, record.prelude, sizeof(record.prelude));
    } else if (IsName(name, "body")) {
      DStrCopyToCharBoundary(value, record.body, sizeof(record.body));
    } else {
      FatalError("BGM定義ファイルに不正なオプション\"%s\"が存在します", name);
    }
  }
  // Both no and name are required; prelude and body may be left empty.
  if (number < 0 || record.name[0] == '\0') MissingData();
  // Widened before adding one, so no=2147483647 gives a count of 2147483648 instead of
  // overflowing.
  if (number >= g_bgm_count) g_bgm_count = int64_t{number} + 1;
  // A later line with the same number replaces the earlier record.
  Table()[number] = record;
}

void StopStream() {
  if (!g_stream) return;
  g_engine.ovStopStream(g_stream);
  g_engine.ovDestroyStream(g_stream);
  g_stream = nullptr;
}

// An empty file name adds nothing, so a record with only a prelude or only a body still plays.
void AddToStream(const char* file, int32_t repeat) {
  if (file[0] == '\0') return;
  char path[kPathSize];
  JoinPath(path, "bgm", file, "");
  g_engine.ovAddStreamList(g_stream, path, repeat, 0.0f, 0);
}

}  // namespace

void sePlay(const char* path) {
  sprRender();
  // A null path loads as the empty string; the record becomes current even if it has no handle and
  // nothing plays.
  DRef<DSoundRes> record = LoadSoundCached(path ? path : "", 1);
  g_current_se = record;
  if (record->handle) g_engine.ovPlaySound(record->handle, 0);
}

void ReleaseSe() {
  g_current_se.Release();
}

void LoadBgmList() {
  EmptyTable();
  // Music still playing from before is stopped rather than lost with its handle.
  StopStream();
  // Clearing the name lets the next bgmPlay start music even for the name that played before.
  g_bgm_name[0] = '\0';
  if (!g_engine.ovIsFileExist(kBgmList)) return;
  const DataFileScope reading(kBgmList);
  DataLines lines(kBgmList);
  while (const char* line = lines.Next()) ReadListLine(line);
}

void bgmPlay(const char* name) {
  if (!name) name = "";
  // The current name does nothing, so music is not restarted; a null or empty name matches a
  // cleared name.
  if (IsName(name, g_bgm_name)) return;
  DStrCopyToCharBoundary(name, g_bgm_name, sizeof(g_bgm_name));
  // The name is recorded and old music stopped before the lookup, so an empty name just stops the
  // music.
  StopStream();
  if (name[0] == '\0') return;
  const DBgm* found = nullptr;
  if (g_bgm_table) {
    // Linear search by name in ascending number order; when names repeat, the lowest number wins.
    for (const auto& entry : *g_bgm_table) {
      if (!IsName(entry.second.name, name)) continue;
      found = &entry.second;
      break;
    }
  }
  if (!found) FatalError("BGM \"%s\" を再生できません。", name);
  if (found->prelude[0] == '\0' && found->body[0] == '\0') return;
  // Without a stream there is silence; the name stays current.
  g_stream = g_engine.ovCreateStream();
  if (!g_stream) return;
  // The prelude is queued with repeat 0 before the body with repeat -1, so it comes first in the
  // stream.
  AddToStream(found->prelude, 0);
  AddToStream(found->body, -1);
  g_engine.ovPlayStream(g_stream);
}

void ReleaseBgm() {
  EmptyTable();
  // Unlike StopStream, the stream is destroyed without a stop call first.
  if (g_stream) {
    g_engine.ovDestroyStream(g_stream);
    g_stream = nullptr;
  }
  g_bgm_name[0] = '\0';
}

int64_t BgmCount() {
  return g_bgm_count;
}

const DBgm* BgmRecord(int64_t number) {
  // Range is checked before the cast, so 4294967301 returns null instead of wrapping to 5.
  if (!g_bgm_table || number < 0 || number > INT32_MAX) return nullptr;
  auto it = g_bgm_table->find(static_cast<int32_t>(number));
  return it == g_bgm_table->end() ? nullptr : &it->second;
}

const char* CurrentBgmName() {
  return g_bgm_name;
}

ApiHandle* CurrentBgmStream() {
  return g_stream;
}
