// Tasks, events and plug-in functions' task side: creating tasks, turns and switching, ending,
// parameters and results, the current task, event handlers.
#include <cstdio>
#include <cstring>

#include "api/api_common.h"
#include "api/frame/api_frame.h"
#include "base/dstring.h"
#include "vm/close_event.h"
#include "vm/dispatch.h"
#include "vm/runtime_error.h"
#include "vm/script_loader.h"
#include "vm/script_task.h"

namespace {

// Built-in numbers as the script machine numbers them; each is passed to SetVmBuiltin below, and
// Exit's number 64 is written straight into the table.
enum : uint32_t {
  kBiCreateTask = 66,
  kBiSetEvent = 67,
  kBiCallEvent = 68,
  kBiSetEventName = 80,
  kBiCreateTaskName = 84,
  kBiYield = 162,
  kBiGetTask = 181,
  kBiGetThisTask = 182,
  kBiSetTask = 183,
  kBiEndTask = 184,
  kBiEndThisTask = 185,
  kBiIsTaskEnd = 186,
  kBiGetTaskResult = 187,
  kBiGetTaskParam = 196,
  kBiGetThisTaskParam = 197,
  kBiSetTaskParam = 198,
  kBiSetThisTaskParam = 199,
  kBiCreateTaskParam = 200,
  kBiCreateTaskNameParam = 201,
  kBiSwitchTask = 204,
  kBiEndThisTaskSwitch = 211,
};

// Does nothing unless a task is selected, still has a context and has not ended. Otherwise the
// running task is flagged to yield its turn and the selected task is recorded as the one to switch
// to.
void RequestSwitch() {
  const DRef<ScriptTask>& sel = SelectedTask();
  if (!sel || sel->context == nullptr || (sel->run_flags & kVmRunEnd) != 0) return;
  if (CurrentTask()) CurrentTask()->run_flags |= kVmRunYield;
  SwitchRequest() = sel;
}

// Copies the value into the task's result slot and result, and sets its end flag.
void EndWith(const DRef<ScriptTask>& task, const ScriptValue& v) {
  if (!task) return;
  // The context's result slot is written only while the context exists. task->result is always
  // written, so BiGetTaskResult can still read the value after the context is gone.
  if (task->context != nullptr) ScriptValue::Assign(v, task->context->result());
  ScriptValue::Assign(v, &task->result);
  task->run_flags |= kVmRunEnd;
}

// Argument 1 is the script path. A named task takes its name from argument 2, while an unnamed one
// reads argument 2 as an int. With a parameter, argument 3 becomes it.
void CreateTask(ScriptContext* ctx, bool named, bool with_param) {
  PathArg path(ctx, 1);
  DRef<ScriptTask> task;
  if (named) {
    PathArg name(ctx, 2);
    LoadTaskImageNamed(ctx, path.text(), name.text(), &task);
  } else {
    LoadTaskImage(path.text(), &task, ctx, ctx->GetArg(2)->ToInt(), nullptr);
  }
  // The parameter is stored only when loading gave a task, so a failed load leaves argument 3
  // unused.
  if (task && with_param) ScriptValue::Assign(*ctx->GetArg(3), &task->param);
}

void SetEventHandler(ScriptContext* ctx, bool named) {
  const int32_t e = ctx->GetArg(1)->ToInt();
  DRef<ScriptTask>* slot = EventHandler(e);
  // An event number with no handler slot stops the script with a message holding that number,
  // before any other argument is read.
  if (slot == nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, "存在しないイベント [%d] です。", e);
    ReportRuntimeError(text, ctx);
    return;
  }
  PathArg path(ctx, 2);
  PathArg name(ctx, 3);  // the method name; used only by SetEventName
  // The named form has no export number and passes 0. The unnamed form reads argument 3 as that
  // number, while the named form reads it as the method name.
  const int32_t n = named ? 0 : ctx->GetArg(3)->ToInt();
  DRef<ScriptTask> task;
  // An empty path makes the handler from the running task's own script. Any other path loads the
  // script from that file.
  if (path.text()[0] == '\0') {
    task = named ? NewScriptTaskNamed(CurrentTask(), name.text(), kHandlerList)
                 : NewScriptTaskExport(CurrentTask(), n, kHandlerList);
  } else {
    task = LoadTaskScript(path.text(), n, named ? name.text() : nullptr, kHandlerList);
  }
  // A failed creation keeps the old handler in its slot.
  if (!task) return;
  // The old handler is ended before the slot takes the new task, so two handlers never share the
  // event.
  ScriptTask::End(*slot);
  *slot = task;
}

bool BiExit(ScriptContext*) {
  ExitEngine();
  return false;
}
bool BiCreateTask(ScriptContext* ctx) {
  // The comma operator runs the worker and then returns false, as every built-in here does.
  return CreateTask(ctx, false, false), false;
}
bool BiCreateTaskName(ScriptContext* ctx) {
  return CreateTask(ctx, true, false), false;
}
bool BiCreateTaskParam(ScriptContext* ctx) {
  return CreateTask(ctx, false, true), false;
}
bool BiCreateTaskNameParam(ScriptContext* ctx) {
  return CreateTask(ctx, true, true), false;
}
bool BiSetEvent(ScriptContext* ctx) {
  return SetEventHandler(ctx, false), false;
}
bool BiSetEventName(ScriptContext* ctx) {
  return SetEventHandler(ctx, true), false;
}
bool BiCallEvent(ScriptContext* ctx) {
  RunEventHandler(ctx->GetArg(1)->ToInt());
  return false;
}
bool BiYield(ScriptContext*) {
  if (CurrentTask()) CurrentTask()->run_flags |= kVmRunYield;
  return false;
}
bool BiSwitchTask(ScriptContext*) {
  RequestSwitch();
  return false;
}
bool BiEndThisTask(ScriptContext* ctx) {
  EndWith(CurrentTask(), *ctx->GetArg(1));
  return false;
}
bool BiEndTask(ScriptContext* ctx) {
  EndWith(SelectedTask(), *ctx->GetArg(1));
  return false;
}
bool BiEndThisTaskSwitch(ScriptContext* ctx) {
  EndWith(CurrentTask(), *ctx->GetArg(1));
  RequestSwitch();
  return false;
}
bool BiIsTaskEnd(ScriptContext* ctx) {
  const DRef<ScriptTask>& sel = SelectedTask();
  // A selected task counts as ended when its end flag is set or its context is gone. With no
  // selection the result is 0, not 1.
  ctx->result()->SetInt(sel && ((sel->run_flags & kVmRunEnd) != 0 || sel->context == nullptr) ? 1 : 0);
  return false;
}
bool BiGetTaskResult(ScriptContext* ctx) {
  if (SelectedTask())
    ScriptValue::Assign(SelectedTask()->result, ctx->result());
  else
    ctx->result()->SetInt(0);
  return false;
}
bool BiGetTaskParam(ScriptContext* ctx) {
  if (SelectedTask())
    ScriptValue::Assign(SelectedTask()->param, ctx->result());
  else
    ctx->result()->SetInt(0);
  return false;
}
bool BiGetThisTaskParam(ScriptContext* ctx) {
  // With no running task the result slot is left as it was, unlike the selected-task getters,
  // which give 0.
  if (CurrentTask()) ScriptValue::Assign(CurrentTask()->param, ctx->result());
  return false;
}
bool BiSetTaskParam(ScriptContext* ctx) {
  if (SelectedTask()) ScriptValue::Assign(*ctx->GetArg(1), &SelectedTask()->param);
  return false;
}
bool BiSetThisTaskParam(ScriptContext* ctx) {
  if (CurrentTask()) ScriptValue::Assign(*ctx->GetArg(1), &CurrentTask()->param);
  return false;
}
bool BiGetTask(ScriptContext* ctx) {
  if (SelectedTask())
    SetTaskValue(ctx->result(), SelectedTask());
  else
    ctx->result()->SetInt(0);
  return false;
}
bool BiGetThisTask(ScriptContext* ctx) {
  if (CurrentTask()) SetTaskValue(ctx->result(), CurrentTask());
  return false;
}
bool BiSetTask(ScriptContext* ctx) {
  // Unlike SelectBuiltin, this raises no error. An argument that is not a task leaves whatever
  // TaskOfValue gives for it as the selection.
  SelectedTask() = TaskOfValue(*ctx->GetArg(1));
  return false;
}

}  // namespace

ORVANE_START_CODE void InstallTaskBuiltins() {
  const struct {
    uint32_t n;
    VmHandler handler;
  } table[] = {
      {64, Guarded<BiExit>},
      {kBiCreateTask, Guarded<BiCreateTask>},
      {kBiSetEvent, Guarded<BiSetEvent>},
      {kBiCallEvent, Guarded<BiCallEvent>},
      {kBiSetEventName, Guarded<BiSetEventName>},
      {kBiCreateTaskName, Guarded<BiCreateTaskName>},
      {kBiYield, Guarded<BiYield>},
      {kBiGetTask, Guarded<BiGetTask>},
      {kBiGetThisTask, Guarded<BiGetThisTask>},
      {kBiSetTask, Guarded<BiSetTask>},
      {kBiEndTask, Guarded<BiEndTask>},
      {kBiEndThisTask, Guarded<BiEndThisTask>},
      {kBiIsTaskEnd, Guarded<BiIsTaskEnd>},
      {kBiGetTaskResult, Guarded<BiGetTaskResult>},
      {kBiGetTaskParam, Guarded<BiGetTaskParam>},
      {kBiGetThisTaskParam, Guarded<BiGetThisTaskParam>},
      {kBiSetTaskParam, Guarded<BiSetTaskParam>},
      {kBiSetThisTaskParam, Guarded<BiSetThisTaskParam>},
      {kBiCreateTaskParam, Guarded<BiCreateTaskParam>},
      {kBiCreateTaskNameParam, Guarded<BiCreateTaskNameParam>},
      {kBiSwitchTask, Guarded<BiSwitchTask>},
      {kBiEndThisTaskSwitch, Guarded<BiEndThisTaskSwitch>},
  };
  // Every handler is wrapped in Guarded, so an exception in a worker stops the script with a
  // run-time error instead of unwinding the machine.
  for (const auto& e : table) SetVmBuiltin(e.n, e.handler);
}
