// Paths, profiles, system and window functions, frame timing and plug-in functions: the built-ins
// and their export twins.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "api/api_common.h"
#include "api/builtin_installers.h"
#include "api/files/api_path.h"
#include "api/frame/api_frame.h"
#include "api/ov_api.h"
#include "base/ddatafile.h"
#include "base/dlogstream.h"
#include "base/dpath.h"
#include "base/dprofile.h"
#include "platform/user/shellapi.h"
#include "platform/user/user.h"
#include "shell/cframetimer.h"
#include "shell/cmainwindow.h"
#include "shell/cpluginmanager.h"
#include "shell/engine.h"
#include "vm/dispatch.h"
#include "vm/runtime_error.h"
#include "vm/script_loader.h"
#include "vm/script_task.h"

// Copies source into out, which must hold kApiPathSize bytes, and treats a null source as "". The
// copy happens only when the text and its NUL both fit. Otherwise out becomes "" and the result is
// false, so callers can skip their conversion step and still return out as a valid empty string.
bool CopyWholePath(char* out, const char* source) {
  const char* text = source ? source : "";
  // strnlen stops at kApiPathSize, so n equals kApiPathSize exactly when no NUL appears in the
  // first kApiPathSize bytes, meaning the text plus its terminator would not fit.
  const size_t n = strnlen(text, kApiPathSize);
  if (n >= kApiPathSize) {
    out[0] = '\0';
    return false;
  }
  std::memmove(out, text, n + 1);  // the source may be the output itself
  return true;
}

// A null path counts as "", and a null or empty base falls back to RunningDirectory(). The flag
// chooses between the absolute and relative resolvers, and their result is passed through
// unchanged.
bool AbsoluteOrRelativePath(char* out, const char* path, const char* base, bool absolute) {
  const DString p(path ? path : "");
  const DString b(base && base[0] ? base : RunningDirectory());
  return absolute ? DGetUncutAbsolutePath(out, p, b) : DGetUncutRelativePath(out, p, b);
}

// Gives the current script task's directory while a task is running, and the program directory
// when there is none. Relative paths, plug-in loading and GetCurrentPath all resolve against this
// value.
const char* RunningDirectory() {
  const DRef<ScriptTask>& task = CurrentTask();
  return task ? task->directory : GetProgramDirectory();
}

// Stops every script task. CheckSystemName calls it when another instance is found, and CallPlugin
// calls it when the plug-in returns 0.
void ExitEngine() {
  ExitAllTasks();
}

// A null or empty path only unmounts the data file and counts as success. For any other path, the
// new file becomes the mounted one only after it has been resolved and mounted successfully.
bool SetDataFile(const char* path) {
  DRef<DDataFile>& mounted = MountedDataFile();
  if (path == nullptr || path[0] == '\0') {
    mounted.Release();
    return true;
  }
  char resolved[kApiPathSize];
  // The old data file is released before the new path is even resolved. Because of this order, a
  // path that cannot be resolved or mounted leaves no data file mounted at all, rather than the
  // previous one.
  mounted.Release();
  if (!ApiAbsolutePath(path, resolved)) return false;
  DRef<DDataFile> file;
  file.Alloc(1);
  if (!file->MountFile(DString(resolved))) return false;
  mounted = file;
  return true;
}

namespace {

// ---- Paths. A text or result that does not fit 263 bytes whole gives "" (and IsWildPathCompare
// 0): it is refused, never cut into the name of another file.

bool BiConvSlashPath(ScriptContext* ctx) {
  PathArg p(ctx, 1);
  char out[kApiPathSize];
  // The conversion works on the local copy, so the script's argument is never changed. A refused
  // path skips the conversion, and the result is "".
  if (CopyWholePath(out, p.text())) DConvSlashPath(out);
  ctx->result()->SetString(out);
  return false;
}
bool BiConvYenPath(ScriptContext* ctx) {
  PathArg p(ctx, 1);
  char out[kApiPathSize];
  if (CopyWholePath(out, p.text())) DConvYenPath(out);
  ctx->result()->SetString(out);
  return false;
}
// Unlike the other path built-ins, this one does no length check of its own. The result is
// whatever DMargeWholePath writes from the directory, the name and the third argument.
bool BiMargePath(ScriptContext* ctx) {
  PathArg dir(ctx, 1);
  PathArg name(ctx, 2);
  char out[kApiPathSize];
  DMargeWholePath(out, DString(dir.text()), DString(name.text()), DString(ctx->GetArg(3)->ToStaticString()));
  ctx->result()->SetString(out);
  return false;
}
// The source path is argument 4, and the directory, name and extension go back into arguments 1 to
// 3. The three buffers start zeroed, so a path that does not fit yields three empty strings.
bool BiSplitPath(ScriptContext* ctx) {
  PathArg path(ctx, 4);
  char whole[kApiPathSize];
  char dir[kApiPathSize] = {}, name[kApiPathSize] = {}, ext[kApiPathSize] = {};
  if (CopyWholePath(whole, path.text())) DSplitPath(DString(whole), dir, name, ext);
  ctx->GetArg(1)->SetString(dir);
  ctx->GetArg(2)->SetString(name);
  ctx->GetArg(3)->SetString(ext);
  return false;
}
// Shared by GetAbsolutePath and GetRelativePath. The resolver's success flag is ignored, so the
// result is whatever text it left in out.
void AbsRel(ScriptContext* ctx, bool absolute) {
  PathArg path(ctx, 1);
  PathArg base(ctx, 2);
  char out[kApiPathSize];
  AbsoluteOrRelativePath(out, path.text(), base.text(), absolute);
  ctx->result()->SetString(out);
}
bool BiGetAbsolutePath(ScriptContext* ctx) {
  return AbsRel(ctx, true), false;
}
bool BiGetRelativePath(ScriptContext* ctx) {
  return AbsRel(ctx, false), false;
}
// Argument 1 is the path and argument 2 is the pattern. When the path does not fit, the &&
// short-circuits, the pattern is never compared, and the result is 0.
bool BiIsWildPathCompare(ScriptContext* ctx) {
  PathArg path(ctx, 1);
  char whole[kApiPathSize];
  ctx->result()->SetInt(CopyWholePath(whole, path.text()) &&
                                DIsWildPathCompare(DString(ctx->GetArg(2)->ToStaticString()), DString(whole))
                            ? 1
                            : 0);
  return false;
}

// ---- Profiles.

// A file or section name that does not fit the profile's 264-byte fields makes no profile: a cut
// file name would name another file, and a profile without its names would silently never read
// or write. One log line says which; the result slot stays unchanged.
bool BiLoadProfile(ScriptContext* ctx) {
  PathArg path(ctx, 1);
  // The section is held as a std::string so that its full length can be checked against
  // kApiPathSize before DProfile sees it.
  const std::string section = ctx->GetArg(2)->ToStaticString();
  char file[kApiPathSize];
  // ApiAbsolutePath both resolves the path and refuses one that does not fit. A refused path is
  // logged, no profile is created, and the result slot is left unchanged.
  if (!ApiAbsolutePath(path.text(), file)) {
    DDebugLog() << "LoadProfile: the path does not fit 263 bytes: \"" << path.text() << "\"\n";
    return false;
  }
  if (section.size() >= kApiPathSize) {
    DDebugLog() << "LoadProfile: the section does not fit 263 bytes: \"" << section.c_str() << "\"\n";
    return false;
  }
  DRef<DProfile> profile;
  try {
    profile.Alloc(1);
  } catch (...) {
    return false;  // out of memory: no profile, the result slot unchanged
  }
  // A profile that fails to open is discarded here. Only an opened profile reaches the result, as
  // a kScriptProfile object.
  if (!profile->Open(DString(file), DString(section.c_str()))) return false;
  SetObjectValue(ctx->result(), kScriptProfile, DRef<void>::Convert(profile));
  return false;
}
// Get and Select for profiles go through the same shared GetBuiltin and SelectBuiltin helpers as
// the other object kinds. Only the kind and the flag differ from one kind to another.
bool BiGetProfile(ScriptContext* ctx) {
  return GetBuiltin(ctx, kScriptProfile, true), false;
}
bool BiSetProfile(ScriptContext* ctx) {
  return SelectBuiltin(ctx, kScriptProfile, false), false;
}
// Converts the profile slot of the current selection. The returned reference is empty when no
// profile is selected, and both profile string built-ins check for that first.
DRef<DProfile> CurrentProfile() {
  return DRef<DProfile>::Convert(CurrentObjects().profile);
}
// A key that does not fit 263 bytes is refused with one log line, as a section is: a cut key would
// read or write another key. WriteProfileString then writes nothing and ReadProfileString gives
// its default, as without a profile.
bool ProfileKeyFits(const char* key, const char* built_in) {
  // A key fits when a NUL appears within its first kApiPathSize bytes.
  if (strnlen(key, kApiPathSize) < kApiPathSize) return true;
  DDebugLog() << built_in << ": the key does not fit 263 bytes: \"" << key << "\"\n";
  return false;
}
// With no profile selected, or with a key that does not fit, nothing is written and the result
// slot is not touched.
bool BiWriteProfileString(ScriptContext* ctx) {
  DRef<DProfile> profile = CurrentProfile();
  if (!profile) return false;
  const std::string key = ctx->GetArg(1)->ToStaticString();
  if (!ProfileKeyFits(key.c_str(), "WriteProfileString")) return false;
  profile->SetString(DString(key.c_str()), DString(ctx->GetArg(2)->ToStaticString()));
  return false;
}
bool BiReadProfileString(ScriptContext* ctx) {
  DRef<DProfile> profile = CurrentProfile();
  // The key and the default are read before the checks, so the default is available on every path
  // out of this function.
  const std::string key = ctx->GetArg(1)->ToStaticString();
  const std::string fallback = ctx->GetArg(2)->ToStaticString();
  if (!profile || !ProfileKeyFits(key.c_str(), "ReadProfileString")) {
    ctx->result()->SetString(fallback.c_str());
    return false;
  }
  // The value is copied from the returned buffer into the result, so the result does not depend on
  // the buffer after this call.
  DStringBuffer value = profile->GetString(DString(key.c_str()), DString(fallback.c_str()));
  ctx->result()->SetString(value.GetText());
  return false;
}

// ---- System and window.

bool BiSetTitle(ScriptContext* ctx) {
  ovSetTitle(ctx->GetArg(1)->ToStaticString());
  return false;
}
// Argument 2, the caption, is taken through a 256-byte TextArg, and argument 3 is passed as the
// flag. The result is the integer that ovMessage returns.
bool BiMessage(ScriptContext* ctx) {
  TextArg<256> caption(ctx, 2);
  const int32_t flag = ctx->GetArg(3)->ToInt();
  ctx->result()->SetInt(ovMessage(ctx->GetArg(1)->ToStaticString(), caption.text, flag));
  return false;
}
bool BiUrl(ScriptContext* ctx) {
  ovUrl(ctx->GetArg(1)->ToStaticString());
  return false;
}
// The file name goes through PathArg and the parameters go through as text. The result is true
// whenever ovCommand returns a nonzero value.
bool BiCommand(ScriptContext* ctx) {
  PathArg file(ctx, 1);
  ctx->result()->SetBool(ovCommand(file.text(), ctx->GetArg(2)->ToStaticString()) != 0);
  return false;
}
bool BiSetCopyright(ScriptContext* ctx) {
  ovSetCopyright(ctx->GetArg(1)->ToStaticString());
  return false;
}
bool BiCheckSystemName(ScriptContext* ctx) {
  // When CheckSingleInstance reports false, every script task is ended. Otherwise the call has no
  // effect.
  if (!CheckSingleInstance(ctx->GetArg(1)->ToStaticString())) ExitEngine();
  return false;
}
bool BiGetWindowsPath(ScriptContext* ctx) {
  ctx->result()->SetString("");  // there is no Windows directory here
  return false;
}
bool BiGetCurrentPath(ScriptContext* ctx) {
  ctx->result()->SetString(RunningDirectory());
  return false;
}

// ---- Frame timing.

bool BiSetDelayTime(ScriptContext* ctx) {
  // The delay is passed as a float, while SetFPS below takes an integer. Both change the same
  // shared frame timer.
  FrameTimer().SetInterval(ctx->GetArg(1)->ToFloat());
  return false;
}
bool BiSetFPS(ScriptContext* ctx) {
  FrameTimer().SetFPS(ctx->GetArg(1)->ToInt());
  return false;
}
bool BiGetDelayTime(ScriptContext* ctx) {
  ctx->result()->SetFloat(FrameTimer().GetInterval());
  return false;
}
bool BiClearTime(ScriptContext*) {
  FrameTimer().Restart();
  return false;
}
bool BiWaitTime(ScriptContext* ctx) {
  // The result reports what Wait returned. IsDelayTime below reports whether the timer is
  // skipping.
  ctx->result()->SetBool(FrameTimer().Wait());
  return false;
}
bool BiIsDelayTime(ScriptContext* ctx) {
  ctx->result()->SetBool(FrameTimer().IsSkip());
  return false;
}
bool BiSetShowTime(ScriptContext* ctx) {
  FrameTimer().ShowFPS(ctx->GetArg(1)->ToInt() != 0);
  return false;
}
bool BiSetTimePause(ScriptContext* ctx) {
  FrameTimer().SetTimePause(ctx->GetArg(1)->ToInt() != 0);
  return false;
}
bool BiGetTimeCount(ScriptContext* ctx) {
  // The timer's count is narrowed to int32_t for the script, so counts above INT32_MAX no longer
  // read as their true value.
  ctx->result()->SetInt(static_cast<int32_t>(FrameTimer().GetCount()));
  return false;
}
bool BiSetForceFrame(ScriptContext* ctx) {
  // A negative argument becomes a large unsigned limit through this cast; for example, -1 becomes
  // 4294967295.
  FrameTimer().SetSkipLimit(static_cast<uint32_t>(ctx->GetArg(1)->ToInt()));
  return false;
}
bool BiGetCurrentFPS(ScriptContext* ctx) {
  // GetCurrentFPS reports the loop rate, while GetCurrentFPS2 below reports the drawn rate. The
  // two can differ when frames are skipped.
  ctx->result()->SetInt(static_cast<int32_t>(FrameTimer().GetLoopRate()));
  return false;
}
bool BiGetCurrentFPS2(ScriptContext* ctx) {
  ctx->result()->SetInt(static_cast<int32_t>(FrameTimer().GetDrawnRate()));
  return false;
}

// ---- Plug-in functions.

bool BiLoadPlugin(ScriptContext* ctx) {
  PathArg name(ctx, 1);
  // The plug-in name is resolved against RunningDirectory(). A load failure reports a runtime
  // error, and the built-in still returns false.
  if (!PluginManager().Load(DString(RunningDirectory()), DString(name.text())))
    ReportRuntimeError("プラグインを読み込めません。", ctx);
  return false;
}
bool BiGetPluginFunction(ScriptContext* ctx) {
  // The function is looked up by its name text. When it is not found, a runtime error is reported
  // and the result slot is left unchanged.
  DRef<CPluginFunction> f = PluginManager().FindFunction(DString(ctx->GetArg(1)->ToStaticString()));
  if (!f) {
    ReportRuntimeError("プラグイン関数が見つかりません。", ctx);
    return false;
  }
  SetObjectValue(ctx->result(), kScriptPluginFunction, DRef<void>::Convert(f));
  return false;
}
bool BiGetPlugin(ScriptContext* ctx) {
  return GetBuiltin(ctx, kScriptPluginFunction, true), false;
}
bool BiSetPlugin(ScriptContext* ctx) {
  return SelectBuiltin(ctx, kScriptPluginFunction, false), false;
}
bool BiCallPlugin(ScriptContext*) {
  // Held for the call: the plug-in may clear the selection through a script it runs.
  DRef<CPluginFunction> f = DRef<CPluginFunction>::Convert(CurrentObjects().plugin);
  // With no plug-in function selected, or with a null proc, the call does nothing. When proc
  // returns 0, the whole engine is ended.
  if (!f || f->proc == nullptr) return false;
  if (f->proc(0) == 0) ExitEngine();
  return false;
}

// ---- Select and get of the kinds whose built-ins come later still keep their selections.
bool BiGetSound(ScriptContext* ctx) {
  // All of these pass the object kind and a flag to the shared helpers. Sound, movie, file, net
  // and stream call Get with true and Select with false. Character sets call both with false.
  // Input, image and text call Get with false and Select with true.
  return GetBuiltin(ctx, kScriptSoundData, true), false;
}
bool BiSetSound(ScriptContext* ctx) {
  return SelectBuiltin(ctx, kScriptSoundData, false), false;
}
bool BiGetMovie(ScriptContext* ctx) {
  return GetBuiltin(ctx, kScriptMovieData, true), false;
}
bool BiSetMovie(ScriptContext* ctx) {
  return SelectBuiltin(ctx, kScriptMovieData, false), false;
}
bool BiGetFile(ScriptContext* ctx) {
  return GetBuiltin(ctx, kScriptFile, true), false;
}
bool BiSetFile(ScriptContext* ctx) {
  return SelectBuiltin(ctx, kScriptFile, false), false;
}
bool BiGetNet(ScriptContext* ctx) {
  return GetBuiltin(ctx, kScriptNet, true), false;
}
bool BiSetNet(ScriptContext* ctx) {
  return SelectBuiltin(ctx, kScriptNet, false), false;
}
bool BiGetStream(ScriptContext* ctx) {
  return GetBuiltin(ctx, kScriptStream, true), false;
}
bool BiSetStream(ScriptContext* ctx) {
  return SelectBuiltin(ctx, kScriptStream, false), false;
}
bool BiGetChar(ScriptContext* ctx) {
  return GetBuiltin(ctx, kScriptAaCharSet, false), false;
}
bool BiSetChar(ScriptContext* ctx) {
  return SelectBuiltin(ctx, kScriptAaCharSet, false), false;
}
bool BiGetInput(ScriptContext* ctx) {
  return GetBuiltin(ctx, kScriptInputDevice, false), false;
}
bool BiSetInput(ScriptContext* ctx) {
  return SelectBuiltin(ctx, kScriptInputDevice, true), false;
}
bool BiGetImage(ScriptContext* ctx) {
  // In the sprite system's mode, RefuseInTssMode decides what happens for image and text objects,
  // and no selection is read or changed.
  if (RefuseInTssMode(ctx)) return false;
  return GetBuiltin(ctx, kScriptImage, false), false;
}
bool BiSetImage(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  return SelectBuiltin(ctx, kScriptImage, true), false;
}
bool BiGetText(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  return GetBuiltin(ctx, kScriptTextInfo, false), false;
}
bool BiSetText(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  return SelectBuiltin(ctx, kScriptTextInfo, true), false;
}

}  // namespace

// Each family's installer runs first, and this file's own table is registered after them. Every
// built-in number maps to its handler wrapped in Guarded.
ORVANE_START_CODE void InstallFamilyBuiltins() {
  InstallStringBuiltins();
  InstallDisplayBuiltins();
  InstallDrawImageBuiltins();
  InstallDrawBlitBuiltins();
  InstallFileBuiltins();
  InstallNetBuiltins();
  InstallInputBuiltins();
  InstallCharBuiltins();
  InstallTextBuiltins();
  const struct {
    uint32_t n;
    VmHandler h;
  } table[] = {
      {128, Guarded<BiConvSlashPath>},
      {127, Guarded<BiConvYenPath>},
      {121, Guarded<BiMargePath>},
      {120, Guarded<BiSplitPath>},
      {123, Guarded<BiGetAbsolutePath>},
      {122, Guarded<BiGetRelativePath>},
      {124, Guarded<BiIsWildPathCompare>},
      {115, Guarded<BiLoadProfile>},
      {116, Guarded<BiGetProfile>},
      {117, Guarded<BiSetProfile>},
      {118, Guarded<BiWriteProfileString>},
      {119, Guarded<BiReadProfileString>},
      {0, Guarded<BiSetTitle>},
      {58, Guarded<BiMessage>},
      {141, Guarded<BiUrl>},
      {138, Guarded<BiCommand>},
      {177, Guarded<BiSetCopyright>},
      {212, Guarded<BiCheckSystemName>},
      {131, Guarded<BiGetWindowsPath>},
      {132, Guarded<BiGetCurrentPath>},
      {14, Guarded<BiSetDelayTime>},
      {15, Guarded<BiSetFPS>},
      {16, Guarded<BiGetDelayTime>},
      {17, Guarded<BiClearTime>},
      {18, Guarded<BiWaitTime>},
      {19, Guarded<BiIsDelayTime>},
      {20, Guarded<BiSetShowTime>},
      {172, Guarded<BiSetTimePause>},
      {176, Guarded<BiGetTimeCount>},
      {280, Guarded<BiSetForceFrame>},
      {281, Guarded<BiGetCurrentFPS>},
      {282, Guarded<BiGetCurrentFPS2>},
      {224, Guarded<BiLoadPlugin>},
      {225, Guarded<BiGetPluginFunction>},
      {226, Guarded<BiGetPlugin>},
      {227, Guarded<BiSetPlugin>},
      {228, Guarded<BiCallPlugin>},
      {91, Guarded<BiGetSound>},
      {92, Guarded<BiSetSound>},
      {96, Guarded<BiGetMovie>},
      {97, Guarded<BiSetMovie>},
      {206, Guarded<BiGetFile>},
      {207, Guarded<BiSetFile>},
      {147, Guarded<BiGetNet>},
      {148, Guarded<BiSetNet>},
      {178, Guarded<BiGetStream>},
      {232, Guarded<BiSetStream>},
      {246, Guarded<BiGetChar>},
      {247, Guarded<BiSetChar>},
      {70, Guarded<BiGetInput>},
      {59, Guarded<BiSetInput>},
      {76, Guarded<BiGetImage>},
      {77, Guarded<BiSetImage>},
      {81, Guarded<BiGetText>},
      {82, Guarded<BiSetText>},
  };
  // Registers each table entry by its built-in number.
  for (const auto& e : table) SetVmBuiltin(e.n, e.h);
}
