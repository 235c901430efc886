// Multimedia timers and the headless MIDI recorder port.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/mm/midi_record.h"
#include "platform/mm/mmsystem.h"

namespace om = orvane::midi;

namespace {

// Shared between the test thread and the timer callback through the callback's user pointer.
// `calls` and `self_kill_at` are atomic because the callback runs on another thread. `id` is set
// only after `timeSetEvent` returns, which can be after the first call, so `Count` uses the id it
// is passed rather than this field.
struct Counter {
  std::atomic<int> calls{0};
  std::atomic<UINT> self_kill_at{0};
  UINT id = 0;
};

// Counts each call. When the new count equals `self_kill_at` (zero turns this off), it kills its
// own timer from inside the callback. For example, with `self_kill_at` = 2, the second call kills
// the timer and no third call may follow.
void Count(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* c = reinterpret_cast<Counter*>(user);
  int n = ++c->calls;
  if (c->self_kill_at != 0 && static_cast<UINT>(n) == c->self_kill_at) {
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  }
}

TEST(MmTimer, PeriodicRunsUntilKilledAndKillsFromItsOwnCallback) {
  Counter a;
  a.id = timeSetEvent(2, 1, Count, reinterpret_cast<DWORD_PTR>(&a), TIME_PERIODIC);
  ASSERT_NE(a.id, 0u);
  while (a.calls < 3) Sleep(1);
  EXPECT_EQ(timeKillEvent(a.id), TIMERR_NOERROR);
  // A second kill of the same id must fail: a killed id is no longer known.
  EXPECT_EQ(timeKillEvent(a.id), TIMERR_NOCANDO);
  Sleep(20);  // a call in flight at the kill may still finish; none starts afterwards
  // The count is snapshotted only after the settling sleep, so 20 ms more must add nothing.
  int after = a.calls;
  Sleep(20);
  EXPECT_EQ(a.calls, after);

  Counter b;
  b.self_kill_at = 2;
  b.id = timeSetEvent(1, 1, Count, reinterpret_cast<DWORD_PTR>(&b), TIME_PERIODIC);
  ASSERT_NE(b.id, 0u);
  while (b.calls < 2) Sleep(1);
  Sleep(20);
  // Exactly 2: the kill inside the second call stopped the timer. Its id is already gone, so
  // killing it from outside gets `TIMERR_NOCANDO`.
  EXPECT_EQ(b.calls, 2);
  EXPECT_EQ(timeKillEvent(b.id), TIMERR_NOCANDO);
}

TEST(MmTimer, RejectsBadArguments) {
  Counter c;
  // A zero delay and a null callback are both refused with id 0, which also never names a live
  // timer.
  EXPECT_EQ(timeSetEvent(0, 1, Count, reinterpret_cast<DWORD_PTR>(&c), TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(10, 1, nullptr, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeKillEvent(0), TIMERR_NOCANDO);
}

// Sends one note from the timer thread, so the recorder tags it with a callback ordinal. It then
// kills its own timer so only one note is sent. The user value carries the port handle.
void SendFromTimer(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  midiOutShortMsg(reinterpret_cast<HMIDIOUT>(user), 0x7F3C90);
  timeKillEvent(id);
}

TEST(MidiOut, RecorderKeepsMessagesWithTheirCallbackOrdinal) {
  // Cleared first so the indices below start at 0 whatever earlier tests recorded.
  om::ClearRecorded();
  HMIDIOUT out = nullptr;
  ASSERT_EQ(midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // The status byte goes in the low byte: `0x0040B0` is recorded as B0 40 00. It is sent outside
  // any timer callback, so its callback ordinal is 0.
  EXPECT_EQ(midiOutShortMsg(out, 0x0040B0), MMSYSERR_NOERROR);
  char sysex[] = {'\xF0', 0x7E, 0x7F, 0x09, 0x01, '\xF7'};
  MIDIHDR h{};
  h.lpData = sysex;
  h.dwBufferLength = sizeof sysex;
  // Refused before prepare and not recorded; the five entries checked below hold no copy of it.
  EXPECT_EQ(midiOutLongMsg(out, &h, sizeof h), MIDIERR_UNPREPARED);
  ASSERT_EQ(midiOutPrepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutLongMsg(out, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_TRUE(h.dwFlags & MHDR_DONE);
  EXPECT_EQ(midiOutUnprepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);

  // The ordinal the next timer callback will get; the timer's note must carry at least this.
  std::uint32_t first = om::NextTimerCallback();
  ASSERT_NE(timeSetEvent(1, 1, SendFromTimer, reinterpret_cast<DWORD_PTR>(out), TIME_PERIODIC), 0u);
  while (om::Recorded().size() < 3) Sleep(1);

  // Fails the second short message sent after this call: it returns `MMSYSERR_ERROR` and is not
  // recorded, so `rec[3]` and `rec[4]` hold data bytes 1 and 3.
  om::FailMessage(2);
  EXPECT_EQ(midiOutShortMsg(out, 0x000190), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutShortMsg(out, 0x000290), MMSYSERR_ERROR);
  EXPECT_EQ(midiOutShortMsg(out, 0x000390), MMSYSERR_NOERROR);

  auto rec = om::Recorded();
  ASSERT_EQ(rec.size(), 5u);
  EXPECT_EQ(rec[0].bytes, (std::vector<std::uint8_t>{0xB0, 0x40, 0x00}));
  EXPECT_EQ(rec[0].callback, 0u);
  EXPECT_EQ(rec[1].bytes, (std::vector<std::uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  EXPECT_EQ(rec[2].bytes, (std::vector<std::uint8_t>{0x90, 0x3C, 0x7F}));
  EXPECT_GE(rec[2].callback, first);
  EXPECT_EQ(rec[3].bytes[1], 1);
  EXPECT_EQ(rec[4].bytes[1], 3);

  // Cleared so only the reset's own messages are counted.
  om::ClearRecorded();
  EXPECT_EQ(midiOutReset(out), MMSYSERR_NOERROR);
  rec = om::Recorded();
  ASSERT_EQ(rec.size(), 32u);  // sustain off and all notes off on 16 channels, no GM reset
  EXPECT_EQ(rec[31].bytes, (std::vector<std::uint8_t>{0xBF, 123, 0}));
  EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
  // Once closed, the handle is refused both for messages and for a second close.
  EXPECT_EQ(midiOutShortMsg(out, 0x90), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiOutClose(out), MMSYSERR_INVALHANDLE);
}

TEST(MidiOut, OpenFailuresAndBadDevice) {
  HMIDIOUT out = reinterpret_cast<HMIDIOUT>(1);
  // A bad device id must still set the handle to null, even though it was preset to a non-null
  // value.
  EXPECT_EQ(midiOutOpen(&out, 5, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(out, nullptr);
  om::FailOpen(true);
  EXPECT_EQ(midiOutOpen(&out, MIDI_MAPPER, 0, 0, 0), MMSYSERR_NODRIVER);
  om::FailOpen(false);
  // Zero ports shows that none of the failed opens left a port behind.
  EXPECT_EQ(om::OpenPorts(), 0);
}

}  // namespace
