// The save file beside the engine program, and the save command.
#pragma once

#include <cstddef>

#include "platform/user/user.h"

// The save file's path: the running program's folder joined with "derora.sav" (out holds 264
// bytes); empty when that does not fit 263 bytes (a cut name would be another file).
void SaveFilePath(char* out);
// Whether the save file at path holds a save to resume: pt_scn is set and the save passes
// FailedSaveKey. A save that fails them is treated as no save, as an empty one is, with one log line
// naming the key at fault.
bool SaveIsUsable(const char* path);
// The key's value (section "save", fallback when the key is missing) into out when it fits
// capacity - 1 bytes whole; false, with out empty, when it is longer (a cut value would name
// another chapter or place).
bool ReadSaveValue(const char* path, const char* key, char* out, size_t capacity, const char* fallback = "");
// The resume point's key that fails its checks, or null when it passes them: pt_scn, pt_target
// and pt_nolife fit their buffers; a non-empty pt_target names a file, which exists in the
// chapter folder pt_scn and can be read to its end, and its label, if any, is in that file. A
// missing file blames pt_scn when the chapter has no "start" file either, else pt_target. Then
// pt_nolife, unless it is the default no-life target, passes the same checks as pt_target.
const char* FailedResumeKey(const char* path);
// The one check of a save, the title's and the load's: the key that fails, or null when the save
// passes. The resume point's keys (FailedResumeKey), then pt_item against the items of the
// chapter pt_scn (SaveItemsFitChapter).
const char* FailedSaveKey(const char* path);
// Refuses the save for the rest of the game (until a new save is written): one log line naming
// the value that failed; SaveIsUsable is false from now on. A new game forgets the refusal.
void RefuseSave(const char* path, const char* key);
void ForgetSaveRefusal();
// Removes the copy an interrupted save left beside the save file ("derora.sav.tmp"). Called once
// the game knows it is the only copy running.
void RemoveInterruptedSave();
// Tests point the save at a folder of their own; null goes back to the program's folder.
void SetSaveFolderForTests(const char* folder);

// The profile write the save goes through; tests replace it to make a write fail.
using ProfileWriter = BOOL (*)(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
void SetSaveProfileWriterForTests(ProfileWriter writer);

// Writes pt_item: "%d " for each owned item in ascending order, empty when none. False when the
// write failed.
bool WriteSaveItems(const char* path);
// Writes pt_life ("%d") and pt_nolife. False when a write failed.
bool WriteSaveLife(const char* path);

// The save command: asks the player on the layer "def" and, on "yes", writes the five keys.
void saveGame(const char* target);

// Makes a text layer the half-transparent full window of the save prompt and the in-game menu.
void SetUpFullWindowLayer(const char* layer);
