// Multimedia timer interfaces: the millisecond clock and the timer resolution; and the virtual
// clock that tests install in its place.
#pragma once

#include <cstdint>

#include "platform/dsound/wave_format.h"
#include "platform/kernel/kernel.h"
#include "platform/wintypes.h"

using MMRESULT = UINT;
#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
using LPTIMECAPS = TIMECAPS*;

// Milliseconds of the monotonic clock as 32 bits: wraps every 49.7 days, so callers take
// differences as unsigned 32-bit values.
ORVANE_API DWORD timeGetTime();
// The timer's period range (1 to 1000000 ms). TIMERR_NOCANDO for a null record or a size other
// than sizeof(TIMECAPS).
ORVANE_API MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
// Requests and gives back a timer resolution. The host's sleeps are already accurate to well
// below a millisecond, so these only count: an end without a matching begin, or a period outside
// the range, gives TIMERR_NOCANDO.
ORVANE_API MMRESULT timeBeginPeriod(UINT period);
ORVANE_API MMRESULT timeEndPeriod(UINT period);

namespace orvane::clock {

#define ORVANE_CLOCK_API __attribute__((visibility("default")))

// Replaces the clock by a virtual one that starts at start (e.g. 2^32 - 500 to test the wrap).
// The calling thread becomes the clock's thread: its Sleep calls and its waits that time out
// (WaitForSingleObject, WaitForMultipleObjects, MsgWaitForMultipleObjects with a finite time)
// return at once and advance the clock by their time instead of blocking. Other threads see the
// virtual time and sleep and wait for real.
ORVANE_CLOCK_API void UseVirtualClock(DWORD start);
// Back to the monotonic clock.
ORVANE_CLOCK_API void UseRealClock();
ORVANE_CLOCK_API bool IsVirtualClock();
// Moves the virtual clock forward (no effect on the real clock).
ORVANE_CLOCK_API void AdvanceVirtualClock(DWORD ms);
// While on, timeGetDevCaps and timeBeginPeriod fail with TIMERR_NOCANDO.
ORVANE_CLOCK_API void FailTimerCaps(bool on);
// The number of timeBeginPeriod calls not yet ended.
ORVANE_CLOCK_API int HeldTimerPeriods();

// A schedule of timed events on the virtual clock (the headless input script): next_due gives
// the milliseconds from now to the next event (false when none is left); deliver_due delivers
// every event due now and tells whether one of them was user input (mouse, keys, close). While a
// schedule is set, the clock thread's waits stop at each event on their way, deliver it, and a
// message wait that input would wake (MsgWaitForMultipleObjects, also without a time limit while
// an event is left) returns there; the clock never moves past a due event. Null functions: none.
ORVANE_CLOCK_API void SetVirtualSchedule(bool (*next_due)(DWORD* in_ms), bool (*deliver_due)());
// While on, a present that follows the previous one with no wait between (the virtual clock did
// not move, no frame wait ran) takes one frame of 60 per second (16 or 17 ms; 60 such frames make
// 1000 ms), so a loop that presents without waiting still sees time pass. Presents paced by waits
// add nothing.
ORVANE_CLOCK_API void PaceVirtualPresents(bool on);
// The frame timer's wait ran (also one that found the frame late and did not sleep).
ORVANE_CLOCK_API void NoteFrameWait();
// A run that never waits still sees time pass: on the clock thread, looks in a row that take no
// time (a wait of 0 ms, a message peek that finds nothing) move the clock, each by a step that
// grows with the length of the stretch: 1/kIdleLooksPerMs ms for the first kIdleLooksAtFirstStep
// looks (a program's finite work of up to 1024 looks so costs at most 64 ms), twice as much after
// each further kIdleLooksPerDoubling, up to a frame of 60 per second. The n-th look brings the
// clock to the stretch's start plus the steps of its n looks, through the scheduled events on the
// way, which leave that grid as it is. A message look whose move stops at scripted input does
// not count: it adds neither a look nor a step. A wait that moves the clock (or a paced present)
// starts a new stretch; the moves of idle looks are no wait for the present pacing.
//
// The script machine's pumps between instructions are no such whole looks: a program computing
// is not idle, and on a fast machine its instructions cost next to nothing. The first message look
// that finds nothing inside a WorkLook scope stands for the instructions the machine ran since its
// last pump, 1/kInstructionsPerIdleLook of a look each (100 instructions of a task's turn are 1/64
// of a look, one instruction of a synchronous call 1/6400): it counts as that share of a look and
// moves the clock by that share of the look's step, on the same grid (kInstructionsPerIdleLook
// one-instruction looks land where one whole look would). So 5 million instructions between two
// waits cost about 50 ms, while a script that never waits still moves by whole frames after about
// 7 million instructions. Every other look (0-ms waits, the task loop's pump after a pass of
// yields, the waiting built-ins' pumps, further looks in the same scope) is a whole look.
inline constexpr DWORD kIdleLooksPerMs = 16;
inline constexpr DWORD kIdleLooksAtFirstStep = 1024;
inline constexpr DWORD kIdleLooksPerDoubling = 4;
inline constexpr DWORD kInstructionsPerIdleLook = 6400;
// A look that took no time, other than a 0-ms wait (which counts itself): the message peek. True
// when the clock's move delivered scripted user input, which the peek may then find.
bool NoteIdleLook();
// Opens and closes a work scope on the calling thread (WorkLook below): Begin says that the next
// message look of this thread that finds nothing stands for `instructions` (1 to
// kInstructionsPerIdleLook; outside that range, the nearest of them) and gives what End puts back.
ORVANE_CLOCK_API std::uint32_t BeginWorkLook(std::uint32_t instructions);
ORVANE_CLOCK_API void EndWorkLook(std::uint32_t enclosing);
// The script machine's pump after `instructions` instructions: the first message look on this
// thread that finds nothing while the scope is open takes their weight (a look whose move stops at
// scripted input is taken back and leaves the weight to the next). Scopes nest: a synchronous call
// run from a window procedure inside an outer pump opens its own, and the outer scope's weight, if
// not taken yet, is there again when it closes.
class WorkLook {
 public:
  explicit WorkLook(std::uint32_t instructions) : enclosing_(BeginWorkLook(instructions)) {}
  ~WorkLook() { EndWorkLook(enclosing_); }
  WorkLook(const WorkLook&) = delete;
  WorkLook& operator=(const WorkLook&) = delete;

 private:
  std::uint32_t enclosing_;
};

// Whether a finite wait on this thread runs on the virtual clock (also asked by the engine's waits
// that choose how long to sleep); and, for the platform's waits, the advance that a timed-out wait
// makes: ms (INFINITE: none) through the scheduled events on the way. With wake_on_input it stops
// right after an event that was user input and returns true.
ORVANE_CLOCK_API bool VirtualWaitHere();
bool AdvanceForWait(DWORD ms, bool wake_on_input = false);
// On the clock thread with a schedule: the milliseconds to the next scheduled event.
bool NextScheduledEvent(DWORD* in_ms);
// Called by the client surface for every picture presented to the host.
void VirtualPresent();

// Real peers. While a live net is open (one that can still bring news: the sockets' layer says so
// through SetLiveNets whenever that changes, from any thread), the virtual clock runs with real
// time: the clock thread's waits wait for real for what can end them (in slices that end at each
// scheduled event), and its clock moves with the real time that passes, delivering each scheduled
// event at its own time on the way; idle looks and presents move it no faster. A peer that answers
// in 300 ms is then met at about 300 ms of virtual time, as on the real clock. With no live net,
// the virtual clock is as above.
void SetLiveNets(bool on);
// On the clock thread of a virtual clock: whether it runs with real time now (a live net is open).
bool PacedByRealTime();
// While PacedByRealTime: moves the clock up to the real time passed since the pacing of the
// current live nets began (the first catch-up after they came starts it), through the scheduled
// events on the way; true when wake_on_input and one of them was user input (the move stops
// there).
bool CatchUpWithRealTime(bool wake_on_input);

}  // namespace orvane::clock

// ---- Multimedia timers

#define TIME_ONESHOT 0x0000u
#define TIME_PERIODIC 0x0001u
using LPTIMECALLBACK = void (*)(UINT timer_id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);
// Starts a timer on a thread of its own that calls callback every delay ms (TIME_PERIODIC) or
// once. Deadlines are absolute: a late callback does not shift the later ones, and deadlines
// missed while a callback ran are skipped, never made up in a burst. Periodic timers always run
// on the real clock, also while a test uses the virtual clock. Returns the timer id, 0 on
// failure (delay 0 or outside the period range, no callback).
ORVANE_API MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user,
                                 UINT flags);
// Stops a timer. Works from inside the timer's own callback, and never waits for a callback in
// flight on another thread: after it returns at most that one call may still be running.
// TIMERR_NOCANDO for an unknown id.
ORVANE_API MMRESULT timeKillEvent(UINT timer_id);

// ---- MIDI output

// MMSYSERR_* codes: platform/dsound/wave_format.h.
#define MIDIERR_UNPREPARED 64u
#define MIDI_MAPPER (static_cast<UINT>(-1))
#define CALLBACK_NULL 0x00000000u
#define MHDR_DONE 0x00000001u
#define MHDR_PREPARED 0x00000002u

ORVANE_DECLARE_HANDLE(HMIDIOUT);
using LPHMIDIOUT = HMIDIOUT*;

struct MIDIHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  MIDIHDR* lpNext;
  DWORD_PTR reserved;
  DWORD dwOffset;
  DWORD_PTR dwReserved[8];
};
using LPMIDIHDR = MIDIHDR*;

// One output port: MIDI_MAPPER or device 0. On the headless host the port records every message
// (platform/mm/midi_record.h); on the SDL host a software synthesizer renders into the mixer, and
// without one (no synthesizer library, no sound font) the open fails with MMSYSERR_NODRIVER.
ORVANE_API MMRESULT midiOutOpen(LPHMIDIOUT out, UINT device_id, DWORD_PTR callback, DWORD_PTR instance,
                                DWORD flags);
// Sends status | data1 << 8 | data2 << 16 (one, two or three bytes by the status).
ORVANE_API MMRESULT midiOutShortMsg(HMIDIOUT out, DWORD msg);
ORVANE_API MMRESULT midiOutPrepareHeader(HMIDIOUT out, LPMIDIHDR header, UINT size);
ORVANE_API MMRESULT midiOutUnprepareHeader(HMIDIOUT out, LPMIDIHDR header, UINT size);
// Sends a prepared buffer as one system exclusive message; MHDR_DONE is set before it returns.
ORVANE_API MMRESULT midiOutLongMsg(HMIDIOUT out, LPMIDIHDR header, UINT size);
// Turns every note off: All Notes Off and sustain off on the 16 channels.
ORVANE_API MMRESULT midiOutReset(HMIDIOUT out);
ORVANE_API MMRESULT midiOutClose(HMIDIOUT out);
