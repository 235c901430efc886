// The save file: the chapter, the resume target, the owned items, the life and the no-life
// target, written together so a failed save never mixes two saves.
#include "game/save.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/dlogstream.h"
#include "base/dpath.h"
#include "game/common.h"
#include "game/court.h"
#include "game/engine_api.h"
#include "game/error_report.h"
#include "game/handlers.h"
#include "game/message.h"
#include "game/resource.h"
#include "game/scenario.h"
#include "game/text_layer.h"
#include "game/tokenizer.h"
#include "platform/kernel/data_folder.h"
#include "platform/kernel/kernel.h"

namespace {

char g_test_folder[kPathSize] = "";
bool g_test_folder_set = false;
ProfileWriter g_writer = nullptr;
bool g_refused = false;  // the save failed its checks at a load; no new save since

BOOL WriteKey(const char* key, const char* value, const char* path) {
  return (g_writer ? g_writer : &WritePrivateProfileStringA)("save", key, value, path);
}

bool FileExists(const char* path) {
  struct _stat status;
  return _stat(path, &status) == 0;
}

bool WriteAll(const char* target, const char* path) {
  return WriteKey("pt_scn", ChapterFolder(), path) && WriteKey("pt_target", target, path) &&
         WriteSaveItems(path) && WriteSaveLife(path);
}

// Copies the save (or starts from an empty section), writes the keys on the copy and moves it
// over the save in one step.
bool WriteSave(const char* target) {
  char path[kPathSize];
  SaveFilePath(path);
  if (path[0] == '\0') return false;  // no save path fits: nothing is written anywhere else
  const std::string temp = std::string(path) + ".tmp";
  if (FileExists(path)) {
    if (!CopyFileA(path, temp.c_str(), FALSE)) return false;
  } else if (FileExists(temp.c_str())) {
    // A copy left by an earlier failed save: its keys must not reach the new save.
    if (!WriteKey(nullptr, nullptr, temp.c_str())) return false;
  }
  if (WriteAll(target, temp.c_str()) && MoveFileExA(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
    g_refused = false;
    return true;
  }
  // The copy stays behind; the next save copies over it or empties it first.
  return false;
}

// The one log line of a save that fails its checks, naming the value that failed.
void LogFailedChecks(const char* path, const char* key) {
  try {
    DDebugLog() << "[save] " << path << " fails its checks (" << key << "): treated as no save\n";
  } catch (...) {
  }
}

// Whether a jump target of the save can be played in the chapter: it names a file, which is in
// the chapter folder and reads to its end, and its label, if any, is in that file. missing_file
// tells a file that is not there from the other faults.
bool TargetPlays(const char* chapter, const char* target, bool& missing_file) {
  missing_file = false;
  char file[kPathSize], label[kPathSize];
  DScenario::SplitTarget(target, file, sizeof(file), label, sizeof(label), nullptr);
  // A target without a file part would look for its label in no file at all.
  if (file[0] == '\0') return false;
  char scenario[kPathSize];
  if (!JoinProbe(scenario, chapter, file, "scn") || !g_engine.ovIsFileExist(scenario)) {
    missing_file = true;
    return false;
  }
  return LookForLabel(scenario, label) == LabelLook::kFound;
}

}  // namespace

void RefuseSave(const char* path, const char* key) {
  g_refused = true;
  LogFailedChecks(path, key);
}

void ForgetSaveRefusal() {
  g_refused = false;
}

bool ReadSaveValue(const char* path, const char* key, char* out, size_t capacity, const char* fallback) {
  // One byte more than a value may hold: a value that fills it is too long, never taken cut.
  std::string value(capacity + 1, '\0');
  const DWORD got =
      GetPrivateProfileStringA("save", key, fallback, value.data(), static_cast<DWORD>(value.size()), path);
  out[0] = '\0';
  if (got >= capacity) return false;
  std::memcpy(out, value.data(), got);
  out[got] = '\0';
  return true;
}

const char* FailedResumeKey(const char* path) {
  char chapter[kPathSize], target[kPathSize];
  if (!ReadSaveValue(path, "pt_scn", chapter, sizeof(chapter))) return "pt_scn";
  if (!ReadSaveValue(path, "pt_target", target, sizeof(target))) return "pt_target";
  // The no-life target is read at the load as InitLife reads it, into a buffer of the same size.
  char nolife[kPathSize];
  if (!ReadSaveValue(path, "pt_nolife", nolife, sizeof(nolife), kDefaultNolifeTarget)) return "pt_nolife";
  if (target[0] == '\0') return nullptr;  // nothing to play: the load comes back to the title
  bool missing_file = false;
  if (!TargetPlays(chapter, target, missing_file)) {
    if (!missing_file) return "pt_target";
    // Every chapter starts at its "start" file: without one the chapter is the value at fault.
    char start[kPathSize];
    const bool chapter_exists = JoinProbe(start, chapter, "start", "scn") && g_engine.ovIsFileExist(start);
    return chapter_exists ? "pt_target" : "pt_scn";
  }
  // The no-life target is played when the life runs out. The one every new game starts with is
  // no fault of the save: a chapter without a no-life scene keeps its saves.
  if (std::strcmp(nolife, kDefaultNolifeTarget) != 0 && !TargetPlays(chapter, nolife, missing_file))
    return "pt_nolife";
  return nullptr;
}

const char* FailedSaveKey(const char* path) {
  if (const char* key = FailedResumeKey(path)) return key;
  char chapter[kPathSize];
  if (!ReadSaveValue(path, "pt_scn", chapter, sizeof(chapter))) return "pt_scn";
  return SaveItemsFitChapter(path, chapter) ? nullptr : "pt_item";
}

bool SaveIsUsable(const char* path) {
  if (g_refused) return false;
  char chapter[kPathSize];
  // No chapter at all is no save: nothing to say about it.
  if (ReadSaveValue(path, "pt_scn", chapter, sizeof(chapter)) && chapter[0] == '\0') return false;
  const char* key = FailedSaveKey(path);
  if (!key) return true;
  LogFailedChecks(path, key);
  return false;
}

void RemoveInterruptedSave() {
  char path[kPathSize];
  SaveFilePath(path);
  const std::string temp = std::string(path) + ".tmp";
  if (FileExists(temp.c_str())) DeleteFileA(temp.c_str());
}

void SaveFilePath(char* out) {
  char program[kPathSize] = "";
  char directory[kPathSize] = "", name[kPathSize] = "", extension[kPathSize] = "";
  out[0] = '\0';
  if (g_test_folder_set) {
    std::strcpy(directory, g_test_folder);
  } else {
    const DWORD n = GetModuleFileNameA(nullptr, program, sizeof(program));
    if (n == 0 || n >= sizeof(program)) return;  // the program's path was cut: no folder to trust
    DSplitPath(DString(program), directory, name, extension);
    // A program folder the user may not write keeps the save in the user's own folder.
    const std::string folder = orvane::WritableFolderFor(directory);
    if (folder.size() >= sizeof(directory)) return;
    std::strcpy(directory, folder.c_str());
  }
  // The joined name is never cut into another file's: a folder too deep for it gives no path.
  DMargeWholePath(out, DString(directory), DString("derora"), DString("sav"));
}

void SetSaveFolderForTests(const char* folder) {
  g_test_folder_set = folder != nullptr;
  if (folder) DStrCopyToCharBoundary(folder, g_test_folder, sizeof(g_test_folder));
}

void SetSaveProfileWriterForTests(ProfileWriter writer) {
  g_writer = writer;
}

bool WriteSaveItems(const char* path) {
  std::string text;
  char number[16];
  const uint32_t count = ItemCount();
  for (uint32_t n = 0; n < count; ++n) {
    const DItem* item = ItemAt(n);
    if (!item || !item->owned) continue;
    std::snprintf(number, sizeof(number), "%u ", n);
    text += number;
  }
  return WriteKey("pt_item", text.c_str(), path);
}

bool WriteSaveLife(const char* path) {
  char life[16];
  std::snprintf(life, sizeof(life), "%d", CurrentLife());
  return WriteKey("pt_life", life, path) && WriteKey("pt_nolife", NolifeTarget(), path);
}

void SetUpFullWindowLayer(const char* layer) {
  SetTextLayerWindow(layer, "", "#00000080", 32, 32, 736, 536);
  TextLayerFont font;
  std::strcpy(font.font, "ＭＳ ゴシック");
  font.size = 40;
  font.heavy = false;
  font.chars_per_line = 16;
  font.max_lines = 11;
  font.char_spacing = 5;
  font.line_spacing = 10;
  font.shadow = true;
  font.shadow_dx = 2;
  font.shadow_dy = 3;
  std::strcpy(font.ruby_font, "ＭＳ ゴシック");
  font.ruby_size = 10;
  font.ruby_gap = -2;
  SetTextLayerFont(layer, font);
  SetTextLayerShadowColor(layer, 0.2f, 0.2f, 0.2f);
}

void saveGame(const char* target) {
  textShowMessage();
  textShowName("");
  SetUpFullWindowLayer("def");
  SetTextLayerColor("def", 1.0f, 1.0f, 1.0f);
  SetTextLayerCharWait("def", 0);
  ClearTextLayer("def");
  for (int i = 0; i < 4; ++i) Say("[br]", 0);
  Say("　　ここまでをセーブしますか？[br]", 0);
  Say("[br]", 0);
  Say("　　　　　 [link target=yes]はい[/link]　[link target=no]いいえ[/link][br]", 0);
  Say("[np]", 2);
  DScenario* current = CurrentScenario();
  if (current && IsName(current->link_target, "yes")) {
    if (!WriteSave(target ? target : "")) WarningMessage("セーブできませんでした。");
  }
  DScenario::ClearLinkRequest();
}
