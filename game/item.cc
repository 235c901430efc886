// Items: the chapter's item definition file, the table of items with their owned flags, and the
// item picture, page and kurae picture on the stage.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/dref.h"
#include "game/common.h"
#include "game/court.h"
#include "game/engine_api.h"
#include "game/error_report.h"
#include "game/handlers.h"
#include "game/motion.h"
#include "game/resource.h"
#include "game/scenario.h"
#include "game/sprite.h"
#include "game/sprite_def.h"
#include "game/text_layer.h"
#include "game/timer.h"
#include "game/tokenizer.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

namespace {

DRef<DItem> g_items;
uint32_t g_capacity = 0;
uint32_t g_count = 0;

constexpr size_t kTokenSize = 1024;
constexpr uint32_t kLeftTop = kStyleLeft | kStyleTop;

int32_t PictureSlot() {
  return CourtElementAt(kRowItemPicture).slot;
}
int32_t PictureLevel() {
  return CourtElementAt(kRowItemPicture).level;
}

// Makes the table hold record n; numbers are at most kMaxItemNumber, so the sizes fit.
void Reserve(uint32_t n) {
  const size_t need = static_cast<size_t>(n) + 1;
  if (need <= g_capacity) return;
  const size_t capacity = (need + 31) / 32 * 32;
  DRef<DItem> grown;
  grown.Alloc(static_cast<uint32_t>(capacity));
  for (uint32_t i = 0; i < g_capacity; ++i) grown[i] = g_items[i];
  g_items = grown;
  g_capacity = static_cast<uint32_t>(capacity);
}

constexpr char kShortage[] = "アイテム定義ファイルにおいてデータが不足しています";

enum class ItemLine { kBlank, kItem, kFault };

// Reads one line of an item definition file: a blank line, an item with its number, or a fault
// with the text of its report.
ItemLine ParseItemLine(const char* line, int32_t& no, DItem& item, std::string& fault) {
  const char* cursor = line;
  bool end = false;
  std::vector<char> name(kTokenSize), value(kTokenSize);
  ReadOption(cursor, name.data(), kTokenSize, value.data(), kTokenSize, end, 0);
  if (name[0] == '\0') return ItemLine::kBlank;
  if (!IsName(name.data(), "@item")) {
    fault = std::string("アイテム定義ファイルに不正なコマンド \"") + name.data() + "\" が存在します。";
    return ItemLine::kFault;
  }
  no = -1;
  item = DItem{};
  fault = kShortage;
  if (end) return ItemLine::kFault;
  while (!end) {
    ReadOption(cursor, name.data(), kTokenSize, value.data(), kTokenSize, end, 0);
    if (name[0] == '\0' && value[0] == '\0') continue;  // blanks before the end of the line
    if (IsName(name.data(), "no")) {
      no = ToInt(value.data());
    } else if (IsName(name.data(), "name")) {
      DStrCopyToCharBoundary(value.data(), item.name, sizeof(item.name));
    } else if (IsName(name.data(), "comment")) {
      DStrCopyToCharBoundary(value.data(), item.comment, sizeof(item.comment));
    } else if (IsName(name.data(), "image")) {
      DStrCopyToCharBoundary(value.data(), item.image, sizeof(item.image));
    } else if (IsName(name.data(), "mag")) {
      DStrCopyToCharBoundary(value.data(), item.mag, sizeof(item.mag));
    } else if (IsName(name.data(), "type") && IsName(value.data(), "chara")) {
      item.kind = 1;
    } else {
      fault = std::string("アイテム定義ファイルに不正なオプション\"") + name.data() + "\"が存在します";
      return ItemLine::kFault;
    }
  }
  // A number beyond the limit is refused like a missing one: it would make the table and every
  // walk over it (save, record) huge.
  if (no < 0 || no > kMaxItemNumber || !item.name[0] || !item.comment[0] || !item.image[0])
    return ItemLine::kFault;
  return ItemLine::kItem;
}

void ReadItemLine(const char* line) {
  int32_t no = -1;
  DItem item;
  std::string fault;
  const ItemLine kind = ParseItemLine(line, no, item, fault);
  if (kind == ItemLine::kBlank) return;
  if (kind == ItemLine::kFault) FatalError("%s", fault.c_str());
  const uint32_t n = static_cast<uint32_t>(no);
  if (n < g_count && g_items[n].name[0]) FatalError("アイテム番号 %d はすでに定義されている", no);
  Reserve(n);
  if (n >= g_count) g_count = n + 1;
  g_items[n] = item;
}

// The numbers the chapter's item definition file defines (defined[n]), read as LoadItemDefs reads
// them but without a report: false when reading the file for the play would stop it with one (a
// fault in a line, a name that does not fit, a read that fails).
bool ChapterItemNumbers(const char* chapter, std::vector<bool>& defined) {
  defined.clear();
  char path[kPathSize];
  if (!JoinProbe(path, chapter, "item", "txt")) return false;
  if (!g_engine.ovIsFileExist(path)) return true;  // no file: no items
  DataLines lines(path, DataLines::Quiet{});
  int32_t no = -1;
  DItem item;
  std::string fault;
  while (const char* line = lines.Next()) {
    const ItemLine kind = ParseItemLine(line, no, item, fault);
    if (kind == ItemLine::kFault) return false;
    if (kind == ItemLine::kBlank) continue;
    const size_t n = static_cast<size_t>(no);
    if (n < defined.size() && defined[n]) return false;
    if (n >= defined.size()) defined.resize(n + 1);
    defined[n] = true;
  }
  return !lines.Failed();
}

// The words of a pt_item text, each a number as the save writes them; false at the first word
// that is not (digits only, at most kMaxItemNumber).
bool SaveItemWords(const std::string& text, std::vector<int32_t>* numbers) {
  const char* cursor = text.c_str();
  for (;;) {
    SkipBlanks(cursor);
    if (*cursor == '\0') return true;
    const char* start = cursor;
    SkipWord(cursor);
    int64_t n = 0;
    if (*start == '+') ++start;
    if (start == cursor) return false;
    for (const char* p = start; p < cursor; ++p) {
      if (*p < '0' || *p > '9') return false;
      n = n * 10 + (*p - '0');
      if (n > kMaxItemNumber) return false;
    }
    if (numbers) numbers->push_back(static_cast<int32_t>(n));
  }
}

void LoadPicture(int32_t n, int32_t x, int32_t y, uint32_t style, const char* wipe) {
  char name[kPathSize];
  ChapterOrSystem(g_items[static_cast<uint32_t>(n)].image, name);
  LoadSpriteDef(PictureSlot(), 0, name, x, y, PictureLevel(), style, wipe);
}

// Moves the page: the picture to (8 + d, 88) and the layer "sub" to (d, 80), with d from the
// elapsed time, for 100 ms.
void SlidePage(bool in) {
  auto place = [](int32_t d) {
    sprSetPos(PictureSlot(), 8 + d, 88, kLeftTop);
    SetTextLayerPos("sub", d, 80);
  };
  ResetStopwatch();
  uint32_t e = 0;
  while (e < 100) {
    const double t = std::min(1.0, e * 0.01);
    const int32_t step = static_cast<int32_t>(std::nearbyint(t * 800.0));
    place(in ? 800 - step : -step);
    sprRender();
    e = GetStopwatchTime();
  }
  place(in ? 0 : -800);
}

}  // namespace

bool ReadSaveItemsText(const char* path, std::string& text) {
  text.clear();
  // The value is no longer than its file: room for the whole file, or for one byte more than the
  // longest value allowed, so a value that fills the room is too long (or its file grew meanwhile)
  // and is never taken cut.
  size_t room = kMaxSaveItemsText + 1;
  struct _stat status;
  if (_stat(path, &status) == 0 && status.st_size >= 0 && static_cast<uint64_t>(status.st_size) < room)
    room = static_cast<size_t>(status.st_size);
  std::unique_ptr<char[]> buffer(new char[room + 1]);
  const DWORD got =
      GetPrivateProfileStringA("save", "pt_item", "", buffer.get(), static_cast<DWORD>(room + 1), path);
  if (got >= room && got > 0) return false;
  text.assign(buffer.get(), got);
  return true;
}

void ReleaseItemTable() {
  g_items.Release();
  g_capacity = 0;
  g_count = 0;  // the numbers must not pass the check against storage that is gone
}

uint32_t ItemCount() {
  return g_count;
}
uint32_t ItemCapacity() {
  return g_capacity;
}
const DItem* ItemAt(uint32_t n) {
  return n < g_count ? &g_items[n] : nullptr;
}

void CheckItemNumber(uint32_t n) {
  if (n >= g_count || !g_items[n].name[0]) ScriptError("アイテム番号 %d は不正", static_cast<int32_t>(n));
}

const char* ItemName(int32_t n) {
  CheckItemNumber(static_cast<uint32_t>(n));
  return g_items[static_cast<uint32_t>(n)].name;
}

void LoadItemDefs() {
  ReleaseItemTable();
  char path[kPathSize];
  JoinPath(path, ChapterFolder(), "item", "txt");
  if (g_engine.ovIsFileExist(path)) {
    const DataFileScope reading(path);
    DataLines lines(path);
    while (const char* line = lines.Next()) ReadItemLine(line);
  }
}

bool SaveItemsFitChapter(const char* save_path, const char* chapter) {
  std::vector<int32_t> numbers;
  std::string text;
  if (!ReadSaveItemsText(save_path, text) || !SaveItemWords(text, &numbers)) return false;
  std::vector<bool> defined;
  // A chapter whose definitions cannot be read is no fault of the save: its play reports them.
  if (!ChapterItemNumbers(chapter, defined)) return true;
  for (const int32_t n : numbers) {
    const size_t u = static_cast<size_t>(n);
    if (u >= defined.size() || !defined[u]) return false;
  }
  return true;
}

bool TakeSaveItems(const char* save_path) {
  std::vector<int32_t> numbers;
  std::string text;
  if (!ReadSaveItemsText(save_path, text) || !SaveItemWords(text, &numbers)) return false;
  for (const int32_t n : numbers) {
    const uint32_t u = static_cast<uint32_t>(n);
    if (u >= g_count || !g_items[u].name[0]) return false;
  }
  for (const int32_t n : numbers) g_items[static_cast<uint32_t>(n)].owned = 1;
  return true;
}

void itemGet(int32_t n) {
  CheckItemNumber(static_cast<uint32_t>(n));
  g_items[static_cast<uint32_t>(n)].owned = 1;
}

void itemLost(int32_t n) {
  CheckItemNumber(static_cast<uint32_t>(n));
  g_items[static_cast<uint32_t>(n)].owned = 0;
}

void itemShow(int32_t n, bool right) {
  CheckItemNumber(static_cast<uint32_t>(n));
  sprSetTransitionTime(0);
  if (right)
    LoadPicture(n, 700, 100, kStyleRight | kStyleTop | kStyleShow | kStyleCache, "fade");
  else
    LoadPicture(n, 100, 100, kStyleLeft | kStyleTop | kStyleShow | kStyleCache, "fade");
  sprSetTransitionTime(300);
}

void itemHide() {
  if (!sprIsValid(PictureSlot())) return;
  sprSetTransitionTime(0);
  RemoveSprite(PictureSlot(), "fade");
  sprSetTransitionTime(300);
}

void ShowItemKurae(int32_t n) {
  CheckItemNumber(static_cast<uint32_t>(n));
  LoadPicture(n, -200, -200, kStyleCenter | kStyleMiddle | kStyleShow | kStyleCache, "none");
  sprSetSize(PictureSlot(), 378, 378);
  sprLoadMotion(PictureSlot(), "sys/item_kurae", false);
}

void HideItemKurae() {
  RemoveSprite(PictureSlot(), "none");
}

void ShowItemPage(int32_t n) {
  CheckItemNumber(static_cast<uint32_t>(n));
  LoadPicture(n, 8, 88, kStyleLeft | kStyleTop | kStyleHide | kStyleCache, "none");
  SelectTextLayer("sub");
  SetTextLayerWindow("sub", "sys/text_item", "", 0, 80, 0, 0);
  TextLayerFont font;
  std::strcpy(font.font, "ＭＳ ゴシック");
  font.size = 32;
  font.heavy = false;
  font.chars_per_line = 16;
  font.max_lines = 4;
  font.left_margin = 215;
  font.top_margin = 30;
  font.char_spacing = 3;
  font.line_spacing = 8;
  font.shadow = true;
  font.shadow_dx = 2;
  font.shadow_dy = 2;
  std::strcpy(font.ruby_font, "ＭＳ ゴシック");
  font.ruby_size = 10;
  font.ruby_gap = -2;
  SetTextLayerFont("sub", font);
  SetTextLayerShadowColor("sub", 0.2f, 0.15f, 0.15f);
  SetTextLayerColor("sub", 1.0f, 1.0f, 1.0f);
  SetTextLayerCharWait("sub", 0);
  ClearTextLayer("sub");
  const DItem& item = g_items[static_cast<uint32_t>(n)];
  std::string text = "　[cy]";
  text += item.name;
  text += "[c][br]";
  text += item.comment;
  Say(text.c_str(), 0);
  SelectTextLayer("def");
}

void SlideItemPageIn() {
  sprShow(PictureSlot(), kNoSprite, "none");
  ShowTextLayer("sub");
  SlidePage(true);
}

void SlideItemPageOut() {
  SlidePage(false);
}

void HideItemPage() {
  RemoveSprite(PictureSlot(), "none");
  HideTextLayer("sub");
}

void itemGetShow(int32_t n, int32_t se) {
  itemGet(n);
  const int32_t plate = CourtElementAt(kRowNamePlate).slot;
  const bool plate_hidden = sprIsValid(plate) && sprIsShown(plate);
  if (plate_hidden) sprHide(plate, "none");
  ShowItemPage(n);
  SlideItemPageIn();
  PlaySe(se == 1 ? "sys/se/ジングル" : "sys/se/アイテム取得");
  Say("[cb]証拠品[br]「", 0);
  Say(g_items[static_cast<uint32_t>(n)].name, 0);
  if (Say("」を[br]法廷記録にファイルした。[c][np]", 3)) return;
  SlideItemPageOut();
  HideItemPage();
  if (plate_hidden) sprShow(plate, kNoSprite, "none");
}
