// The media file rule, and sounds with 3D placement: the built-ins and their export twins over
// one worker each.
#include <cstdio>
#include <cstring>
#include <string>

#include "api/files/api_path.h"
#include "api/frame/api_frame.h"
#include "api/media/media_common.h"
#include "api/ov_api.h"
#include "base/ddatafile.h"
#include "base/dpath.h"
#include "media/dsnd.h"
#include "media/sound_handle.h"
#include "shell/engine.h"
#include "vm/dispatch.h"
#include "vm/runtime_error.h"

// Resolves the path and reports whether it lies in the mounted archive. A disk file is opened for
// reading under its resolved path, which is also copied to name. An archive member is opened by
// its resolved name, while name gets the absolute path from ApiAbsolutePath. The name buffer must
// hold kApiPathSize bytes.
bool OpenMediaFile(const char* path, DFile& file, char* name) {
  // Cleared first so that name holds a terminated string even on the early false returns.
  name[0] = '\0';
  char where[kApiPathSize];
  bool in_archive = false;
  // A path that resolves to an empty string fails here, the same as one that does not resolve.
  if (!ApiResolvePath(path, where, &in_archive) || where[0] == '\0') return false;
  if (!in_archive) {
    // The copy includes the terminator. Both buffers are kApiPathSize, so it fits.
    memcpy(name, where, strlen(where) + 1);
    return file.Open(DString(where), DFile::kRead);
  }
  // Inside the archive the loader is given the absolute path as its name, but the member itself is
  // looked up by the resolved name in where.
  if (!ApiAbsolutePath(path, name)) return false;
  const DRef<DDataFile>& archive = MountedDataFile();
  // With no mounted archive, any path that resolves into the archive fails here.
  return archive && archive->OpenMember(DString(where), file);
}

// The message and the quoted path go on separate lines: message "X" and path "a.wav" give X, a
// line break, then "a.wav" in double quotes.
void ReportMediaError(ScriptContext* ctx, const char* message, const char* path) {
  const std::string text = std::string(message) + "\n\"" + path + "\"";
  ReportRuntimeError(text.c_str(), ctx);
}

namespace {

// ---- Workers shared by both faces.

DRef<SoundHandle> LoadSoundWorker(const char* path, int32_t voices, bool three_d) {
  // The file is opened by OpenMediaFile, so disk files and archive members both load. An open or
  // load failure gives an empty reference, and nothing is reported here.
  DFile file;
  char name[kApiPathSize];
  if (!OpenMediaFile(path, file, name)) return {};
  DRef<SoundHandle> sound;
  sound.Alloc(1);
  // voices reaches only the plain Load. Load3D takes no voice count, which is why the 3D callers
  // pass 1.
  const bool ok = three_d ? sound->Load3D(DString(name), file) : sound->Load(DString(name), file, voices);
  if (!ok) return {};
  return sound;
}

// Non-finite 3D values are ignored, so that no NaN or infinity reaches the mixer's panning.
void SoundPosition(SoundHandle* s, float x, float y, float z) {
  // All three components must be finite, or the whole call is dropped. Input (1, NaN, 2) leaves
  // the earlier position in place rather than updating x and z alone.
  if (s && AllFinite({x, y, z})) s->SetPosition(x, y, z);
}
void SoundVelocity(SoundHandle* s, float x, float y, float z) {
  // Same all-or-nothing rule as the position.
  if (s && AllFinite({x, y, z})) s->SetVelocity(x, y, z);
}
// Angles and the outside volume are rounded with NaN as 0 and saturation (the handle's rounding);
// a non-finite orientation drops the call.
void SoundCone(SoundHandle* s, float inside, float outside, float volume, float x, float y, float z) {
  // Only the orientation is checked here. The angles and the volume reach SetCone unfiltered.
  if (s && AllFinite({x, y, z})) s->SetCone(inside, outside, volume, x, y, z);
}
void SoundDistance(SoundHandle* s, float min, float max) {
  // Both distances must be finite. Their order is not checked here, so a min above max is passed
  // on as given.
  if (s && AllFinite({min, max})) s->SetDistance(min, max);
}
void Sound3DMode(SoundHandle* s, int32_t mode) {
  // Any nonzero mode counts as on, so 2 and -1 act like 1.
  if (s) s->Set3DMode(mode != 0);
}
void ListenerPosition(float x, float y, float z) {
  // The listener setters act on the shared device from SoundHandle::Device(), not on a sound, so
  // they need no current sound or handle.
  if (AllFinite({x, y, z})) SoundHandle::Device().SetListenerPosition(x, y, z);
}
void ListenerVelocity(float x, float y, float z) {
  if (AllFinite({x, y, z})) SoundHandle::Device().SetListenerVelocity(x, y, z);
}
void ListenerOrientation(float fx, float fy, float fz, float tx, float ty, float tz) {
  if (AllFinite({fx, fy, fz, tx, ty, tz}))
    SoundHandle::Device().SetListenerOrientation(fx, fy, fz, tx, ty, tz);
}
void ListenerDistanceFactor(float f) {
  // The three single-factor setters drop only infinities and NaN. Zero and negative factors pass
  // through.
  if (std::isfinite(f)) SoundHandle::Device().SetDistanceFactor(f);
}
void ListenerDopplerFactor(float f) {
  if (std::isfinite(f)) SoundHandle::Device().SetDopplerFactor(f);
}
void ListenerRolloffFactor(float f) {
  if (std::isfinite(f)) SoundHandle::Device().SetRolloffFactor(f);
}
void Commit3D() {
  // Takes no input, so nothing is filtered and the call always reaches the device.
  SoundHandle::Device().CommitListener();
}

// ---- Built-ins.

constexpr char kSoundLoadMessage[] = "サウンドファイルを読み込めません。";

// The reference returned here keeps the selected sound alive for the rest of the caller's work.
DRef<SoundHandle> CurrentSound() {
  return DRef<SoundHandle>::Convert(CurrentObjects().sound);
}
// Reads script argument k as a float. The 3D built-ins number their arguments from 1.
float F(ScriptContext* ctx, uint32_t k) {
  return ctx->GetArg(k)->ToFloat();
}

bool BiLoadSound(ScriptContext* ctx) {
  PathArg path(ctx, 1);
  // Argument 2, the voice count, is passed to Load unchanged.
  DRef<SoundHandle> sound = LoadSoundWorker(path.text(), ctx->GetArg(2)->ToInt(), false);
  // On failure the error names the path, and no result value is set.
  if (!sound) return ReportMediaError(ctx, kSoundLoadMessage, path.text()), false;
  SetObjectValue(ctx->result(), kScriptSoundData, DRef<void>::Convert(sound));
  return false;
}
bool BiLoadSound3D(ScriptContext* ctx) {
  PathArg path(ctx, 1);
  // Load3D does not use the voice count of 1 passed here.
  DRef<SoundHandle> sound = LoadSoundWorker(path.text(), 1, true);
  if (!sound) return ReportMediaError(ctx, kSoundLoadMessage, path.text()), false;
  SetObjectValue(ctx->result(), kScriptSoundData, DRef<void>::Convert(sound));
  return false;
}
bool BiGetSound(ScriptContext* ctx) {
  return GetBuiltin(ctx, kScriptSoundData, true), false;
}
bool BiSetSound(ScriptContext* ctx) {
  return SelectBuiltin(ctx, kScriptSoundData, false), false;
}
bool BiPlaySound(ScriptContext* ctx) {
  // Only bit 0 of the loop argument is used: 3 gives 1, 2 gives 0, and -1 gives 1.
  if (DRef<SoundHandle> s = CurrentSound()) s->Play(static_cast<uint32_t>(ctx->GetArg(1)->ToInt()) & 1);
  return false;
}
bool BiStopSound(ScriptContext*) {
  if (DRef<SoundHandle> s = CurrentSound()) s->Stop();
  return false;
}
bool BiIsSoundPlay(ScriptContext* ctx) {
  DRef<SoundHandle> s = CurrentSound();
  // False both when no sound is selected and when the selected one is not playing.
  ctx->result()->SetBool(s && s->IsPlaying());
  return false;
}
bool BiSetSoundPos(ScriptContext* ctx) {
  // With no current sound, Get() yields null and the worker does nothing. The arguments are still
  // read.
  SoundPosition(CurrentSound().Get(), F(ctx, 1), F(ctx, 2), F(ctx, 3));
  return false;
}
bool BiSetSoundVel(ScriptContext* ctx) {
  SoundVelocity(CurrentSound().Get(), F(ctx, 1), F(ctx, 2), F(ctx, 3));
  return false;
}
bool BiSetSoundCone(ScriptContext* ctx) {
  // The arguments are inside angle, outside angle, outside volume, then the orientation x, y, z.
  SoundCone(CurrentSound().Get(), F(ctx, 1), F(ctx, 2), F(ctx, 3), F(ctx, 4), F(ctx, 5), F(ctx, 6));
  return false;
}
bool BiSetSoundDistance(ScriptContext* ctx) {
  SoundDistance(CurrentSound().Get(), F(ctx, 1), F(ctx, 2));
  return false;
}
bool BiSetSound3DMode(ScriptContext* ctx) {
  Sound3DMode(CurrentSound().Get(), ctx->GetArg(1)->ToInt());
  return false;
}
bool BiSetSoundListenerPos(ScriptContext* ctx) {
  // The listener built-ins act even when no sound is selected.
  ListenerPosition(F(ctx, 1), F(ctx, 2), F(ctx, 3));
  return false;
}
bool BiSetSoundListenerVel(ScriptContext* ctx) {
  ListenerVelocity(F(ctx, 1), F(ctx, 2), F(ctx, 3));
  return false;
}
bool BiSetSoundListenerDir(ScriptContext* ctx) {
  ListenerOrientation(F(ctx, 1), F(ctx, 2), F(ctx, 3), F(ctx, 4), F(ctx, 5), F(ctx, 6));
  return false;
}
bool BiSetSoundDistanceFactor(ScriptContext* ctx) {
  ListenerDistanceFactor(F(ctx, 1));
  return false;
}
bool BiSetSoundDopplerFactor(ScriptContext* ctx) {
  ListenerDopplerFactor(F(ctx, 1));
  return false;
}
bool BiSetSoundRolloffFactor(ScriptContext* ctx) {
  ListenerRolloffFactor(F(ctx, 1));
  return false;
}
bool BiCommitSound3D(ScriptContext*) {
  Commit3D();
  return false;
}

// Each export passes its own name through to ApiHandleAs.
DRef<SoundHandle> SoundOf(ApiHandle* h, const char* export_name) {
  return ApiHandleAs<SoundHandle>(h, kScriptSoundData, export_name);
}

}  // namespace

// Maps built-in numbers to their Guarded handlers. The numbers are fixed identifiers and are not
// contiguous.
ORVANE_START_CODE void InstallSoundBuiltins() {
  const struct {
    uint32_t n;
    VmHandler h;
  } table[] = {
      {90, Guarded<BiLoadSound>},
      {266, Guarded<BiLoadSound3D>},
      {91, Guarded<BiGetSound>},
      {92, Guarded<BiSetSound>},
      {93, Guarded<BiPlaySound>},
      {94, Guarded<BiStopSound>},
      {279, Guarded<BiIsSoundPlay>},
      {267, Guarded<BiSetSoundPos>},
      {268, Guarded<BiSetSoundVel>},
      {269, Guarded<BiSetSoundCone>},
      {270, Guarded<BiSetSoundDistance>},
      {271, Guarded<BiSetSound3DMode>},
      {272, Guarded<BiSetSoundListenerPos>},
      {273, Guarded<BiSetSoundListenerVel>},
      {274, Guarded<BiSetSoundListenerDir>},
      {275, Guarded<BiSetSoundDistanceFactor>},
      {276, Guarded<BiSetSoundDopplerFactor>},
      {277, Guarded<BiSetSoundRolloffFactor>},
      {278, Guarded<BiCommitSound3D>},
  };
  for (const auto& row : table) SetVmBuiltin(row.n, row.h);
}

// Installs all four media groups: sound, stream, MIDI and movie.
ORVANE_START_CODE void InstallMediaBuiltins() {
  InstallSoundBuiltins();
  InstallStreamBuiltins();
  InstallMidiBuiltins();
  InstallMovieBuiltins();
}

// ---- Exports. No exception leaves one: a failure gives the export's failure value.

ApiHandle* ovLoadSound(const char* path, int32_t voices) noexcept {
  try {
    // Anything thrown while loading or wrapping the handle gives nullptr.
    return NewApiHandle(kScriptSoundData, DRef<void>::Convert(LoadSoundWorker(path, voices, false)));
  } catch (...) {
    return nullptr;
  }
}
ApiHandle* ovLoadSound3D(const char* path) noexcept {
  try {
    return NewApiHandle(kScriptSoundData, DRef<void>::Convert(LoadSoundWorker(path, 1, true)));
  } catch (...) {
    return nullptr;
  }
}
void ovDestroySound(ApiHandle* sound) noexcept {
  DestroyApiHandle(sound, kScriptSoundData, "ovDestroySound");
}
void ovPlaySound(ApiHandle* sound, int32_t loop) noexcept {
  try {
    // Same bit-0 loop rule as the built-in.
    if (DRef<SoundHandle> s = SoundOf(sound, "ovPlaySound")) s->Play(static_cast<uint32_t>(loop) & 1);
  } catch (...) {
  }
}
void ovStopSound(ApiHandle* sound) noexcept {
  try {
    if (DRef<SoundHandle> s = SoundOf(sound, "ovStopSound")) s->Stop();
  } catch (...) {
  }
}
int32_t ovIsSoundPlay(ApiHandle* sound) noexcept {
  try {
    DRef<SoundHandle> s = SoundOf(sound, "ovIsSoundPlay");
    // 0 covers both a handle that is no sound and a sound that is not playing.
    return s && s->IsPlaying() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
void ovSetSoundPos(ApiHandle* sound, float x, float y, float z) noexcept {
  try {
    // The exports go through the same workers, so a non-finite value is dropped here just as in
    // the built-ins.
    SoundPosition(SoundOf(sound, "ovSetSoundPos").Get(), x, y, z);
  } catch (...) {
  }
}
void ovSetSoundVel(ApiHandle* sound, float x, float y, float z) noexcept {
  try {
    SoundVelocity(SoundOf(sound, "ovSetSoundVel").Get(), x, y, z);
  } catch (...) {
  }
}
void ovSetSoundCone(ApiHandle* sound, float inside, float outside, float outside_volume, float x, float y,
                    float z) noexcept {
  try {
    SoundCone(SoundOf(sound, "ovSetSoundCone").Get(), inside, outside, outside_volume, x, y, z);
  } catch (...) {
  }
}
void ovSetSoundDistance(ApiHandle* sound, float minimum, float maximum) noexcept {
  try {
    SoundDistance(SoundOf(sound, "ovSetSoundDistance").Get(), minimum, maximum);
  } catch (...) {
  }
}
void ovSetSound3DMode(ApiHandle* sound, int32_t mode) noexcept {
  try {
    Sound3DMode(SoundOf(sound, "ovSetSound3DMode").Get(), mode);
  } catch (...) {
  }
}
// The listener exports take no handle because they act on the shared device.
void ovSetSoundListenerPos(float x, float y, float z) noexcept {
  try {
    ListenerPosition(x, y, z);
  } catch (...) {
  }
}
void ovSetSoundListenerVel(float x, float y, float z) noexcept {
  try {
    ListenerVelocity(x, y, z);
  } catch (...) {
  }
}
void ovSetSoundListenerDir(float front_x, float front_y, float front_z, float top_x, float top_y,
                           float top_z) noexcept {
  try {
    ListenerOrientation(front_x, front_y, front_z, top_x, top_y, top_z);
  } catch (...) {
  }
}
void ovSetSoundDistanceFactor(float factor) noexcept {
  try {
    ListenerDistanceFactor(factor);
  } catch (...) {
  }
}
void ovSetSoundDopplerFactor(float factor) noexcept {
  try {
    ListenerDopplerFactor(factor);
  } catch (...) {
  }
}
void ovSetSoundRolloffFactor(float factor) noexcept {
  try {
    ListenerRolloffFactor(factor);
  } catch (...) {
  }
}
void ovCommitSound3D() noexcept {
  try {
    Commit3D();
  } catch (...) {
  }
}
