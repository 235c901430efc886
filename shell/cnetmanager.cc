// The Net unit.
#include "shell/cnetmanager.h"

#include <cstring>

#include "base/dlogstream.h"
#include "platform/mm/mmsystem.h"
#include "platform/user/user.h"
#include "shell/cmainwindow.h"
#include "vm/script_task.h"
#include "vm/vm_services.h"

namespace {

void Log(const char* text) {
  DDebugLog().Write(DString(text));
}

void LogAddress(const char* prefix, uint32_t address) {
  char line[64];
  ws::in_addr a{address};
  std::snprintf(line, sizeof(line), "%s%s.\n", prefix, ws::inet_ntoa(a));
  Log(line);
}

HWND MainHandle() {
  return MainWindow().GetHandle();
}

// The machine's pump, as the event wait's: it delivers a scripted run's timed input (a script
// waiting here would otherwise never get it) and ends with the window's messages, which carry the
// net's notifications. False when every script task has ended (the wait must give up).
bool PumpAndCheck() {
  VmPumpMessages();
  return !AllTasksEnded();
}

// How long a net wait sleeps on its net's event before it looks again when nothing woke it. The
// net's notifications and the window's messages wake it at once; the limit lets a scripted run's
// timed input (a close) reach a script waiting for a peer that never comes. While a net is live (it
// can still bring news) a virtual clock runs with real time (the sockets' layer holds it there),
// so on either clock a wait for such a net is a real wait, and a scripted event is delivered at
// its own time during it.
constexpr DWORD kRecheckMs = 100;

void WaitOn(DEvent& e, DWORD ms) {
  HANDLE h = e.GetHandle();
  MsgWaitForMultipleObjects(1, &h, FALSE, ms, QS_ALLINPUT);
}

// Where a wait takes its first look: before its first pump, or only after it (a wait that must
// let the messages in at least once).
enum class FirstLook { kBeforePump, kAfterPump };

// Every net wait: waits until done() holds, sleeping at most sleep_ms on the net's event between
// looks. done() is asked before the first pump (unless the first look comes after it), after every
// pump and before every sleep: what a pump brought (a failed lookup, a refusal, a reset, an
// accepted peer, the last bytes sent, a line) ends the wait at once instead of after the next
// wake-up, which may never come. False when every script task ended first.
template <class Done>
bool WaitUntil(DEvent& event, DWORD sleep_ms, Done done, FirstLook first = FirstLook::kBeforePump) {
  for (bool look = first == FirstLook::kBeforePump;; look = true) {
    if (look && done()) return true;
    if (!PumpAndCheck()) return false;
    if (done()) return true;
    WaitOn(event, sleep_ms);
  }
}

// Whether any byte of [p, p + n) is below 0x0E, so that a NUL or a CR may be there: eight bytes at
// a time (a byte below 0x80 that underflows the subtraction sets its top bit).
bool AnyLowByte(const uint8_t* p, size_t n) {
  auto low = [](const uint8_t* q) {
    uint64_t x;
    std::memcpy(&x, q, 8);
    return ((x - 0x0E0E0E0E0E0E0E0Eull) & ~x & 0x8080808080808080ull) != 0;
  };
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] < 0x0E) return true;
    }
    return false;
  }
  for (size_t i = 0; i + 8 < n; i += 8) {
    if (low(p + i)) return true;
  }
  return low(p + n - 8);  // the last eight bytes, overlapping the words before
}

// A new byte store of n bytes keeping [from, to) of the old one at the same offsets.
void Grow(DRef<uint8_t>* store, uint32_t n, uint32_t from, uint32_t to) {
  DRef<uint8_t> fresh;
  fresh.Alloc(n);
  if (to > from) std::memcpy(fresh.Get() + from, store->Get() + from, to - from);
  *store = fresh;
}

}  // namespace

// ---- Net.

CNet::~CNet() {
  Close();
}

void CNet::Reset() {
  owner_ = nullptr;
  socket_ = ws::INVALID_SOCKET;
  address_ = ws::INADDR_NONE;
  port_ = 0;
  flags_ = kFailed;
  wait_mode_ = 1;
  lookup_ = nullptr;
  recv_capacity_ = send_capacity_ = kStep;
  recv_fill_ = recv_read_ = recv_scanned_ = 0;
  send_fill_ = send_sent_ = 0;
  closed_ = false;
}

bool CNet::Init() {
  if (socket_ != ws::INVALID_SOCKET) return false;
  Reset();
  if (!event_.GetHandle() && !event_.Create(true, false)) return false;
  event_.Set();
  flags_ = 0;
  recv_.Alloc(kStep + 1);
  send_.Alloc(kStep);
  return true;
}

void CNet::Close() {
  if (owner_) {
    CNetManager* owner = owner_;
    owner_ = nullptr;
    owner->Remove(this);
  }
  // A lookup still running must not write into this net's buffer.
  if (lookup_) ws::WSACancelAsyncRequest(lookup_);
  if (socket_ != ws::INVALID_SOCKET) {
    ws::shutdown(socket_, ws::SD_BOTH);
    ws::closesocket(socket_);
  }
  recv_.Release();
  send_.Release();
  event_.Close();
  Reset();
}

bool CNet::Bind(int32_t port, int32_t backlog) {
  // A port outside 0..65535 would wrap onto another one.
  if (port < 0 || port > 65535 || !Init()) {
    Close();
    return false;
  }
  socket_ = ws::socket(ws::AF_INET, ws::SOCK_STREAM, ws::IPPROTO_TCP);
  ws::sockaddr_in a{};
  a.sin_family = ws::AF_INET;
  a.sin_port = ws::htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = ws::INADDR_ANY;
  if (socket_ == ws::INVALID_SOCKET ||
      ws::WSAAsyncSelect(socket_, MainHandle(), kNetSocketMessage, 0x3B) == ws::SOCKET_ERROR ||
      ws::bind(socket_, reinterpret_cast<const ws::sockaddr*>(&a), sizeof(a)) == ws::SOCKET_ERROR ||
      ws::listen(socket_, backlog) == ws::SOCKET_ERROR) {
    Close();
    return false;
  }
  return true;
}

bool CNet::Connect(const char* host, int32_t port) {
  if (port < 0 || port > 65535 || !Init()) {
    Close();
    return false;
  }
  socket_ = ws::socket(ws::AF_INET, ws::SOCK_STREAM, ws::IPPROTO_TCP);
  if (socket_ == ws::INVALID_SOCKET ||
      ws::WSAAsyncSelect(socket_, MainHandle(), kNetSocketMessage, 0x33) == ws::SOCKET_ERROR) {
    Close();
    return false;
  }
  port_ = ws::htons(static_cast<uint16_t>(port));
  address_ = ws::inet_addr(host ? host : "");
  if (address_ != ws::INADDR_NONE) return ConnectAddress();
  lookup_ = ws::WSAAsyncGetHostByName(MainHandle(), kNetHostMessage, host ? host : "", host_entry_,
                                      sizeof(host_entry_));
  if (!lookup_) {
    flags_ |= kFailed;
    return false;
  }
  return true;
}

bool CNet::ConnectAddress() {
  if (flags_ & kFailed) return false;
  ws::sockaddr_in a{};
  a.sin_family = ws::AF_INET;
  a.sin_port = port_;
  a.sin_addr.s_addr = address_;
  if (ws::connect(socket_, reinterpret_cast<const ws::sockaddr*>(&a), sizeof(a)) == ws::SOCKET_ERROR &&
      ws::WSAGetLastError() != ws::WSAEWOULDBLOCK) {
    flags_ |= kFailed;
    return false;
  }
  LogAddress("[CNet] Connect to ", address_);
  return true;
}

void CNet::OnHostResolved(uint32_t error) {
  if (flags_ & kFailed) return;
  lookup_ = nullptr;
  ws::hostent h;
  if (error == 0) std::memcpy(&h, host_entry_, sizeof(h));
  if (error != 0 || !h.h_addr_list || !h.h_addr_list[0]) {
    flags_ |= kFailed;
  } else {
    std::memcpy(&address_, h.h_addr_list[0], 4);
    ConnectAddress();
  }
  // A lookup or a connect that failed is the net's last news: whoever waits on its event (a
  // script's event wait too) is woken to see it.
  if (flags_ & kFailed) event_.Set();
}

bool CNet::Accept(CNet& fresh) {
  if ((flags_ & kFailed) || !(flags_ & kAcceptWaiting)) return false;
  if (!fresh.Init()) {
    fresh.Close();
    return true;
  }
  flags_ &= ~kAcceptWaiting;
  ws::sockaddr_in peer{};
  int len = sizeof(peer);
  fresh.socket_ = ws::accept(socket_, reinterpret_cast<ws::sockaddr*>(&peer), &len);
  if (fresh.socket_ == ws::INVALID_SOCKET ||
      ws::WSAAsyncSelect(fresh.socket_, MainHandle(), kNetSocketMessage, 0x33) == ws::SOCKET_ERROR) {
    fresh.Close();
    return true;  // a closed net is handed out all the same
  }
  fresh.address_ = peer.sin_addr.s_addr;
  fresh.port_ = peer.sin_port;
  fresh.flags_ |= kConnected;
  LogAddress("[CNet] Accept from ", fresh.address_);
  return true;
}

void CNet::OnSocketEvent(uint32_t error, uint32_t event) {
  if (flags_ & kFailed) return;
  event_.Set();
  if (error) {
    flags_ = kFailed;
    return;
  }
  switch (event) {
    case ws::FD_READ:
      flags_ |= kDataArrived;
      Drain();
      break;
    case ws::FD_WRITE:
      Send(nullptr, 0);
      break;
    case ws::FD_ACCEPT:
      flags_ |= kAcceptWaiting;
      break;
    case ws::FD_CONNECT:
      flags_ |= kConnected;
      break;
    case ws::FD_CLOSE:
      flags_ &= ~kConnected;
      closed_ = true;
      break;
    default:
      break;
  }
}

// The bytes buffered are dropped with the net: what a peer sent past the limit is never handed
// out, not even as a last, cut line.
void CNet::Overflow() {
  flags_ = kFailed;
  recv_fill_ = recv_read_ = recv_scanned_ = 0;
  Log("[CNet] receive buffer limit reached; the net is closed.\n");
}

void CNet::Drain() {
  while (recv_fill_ - recv_read_ < kDrainLimit) {
    bool emptied = false;
    if (!Receive(&emptied) || emptied) return;
  }
}

bool CNet::Receive(bool* emptied) {
  if ((flags_ & kFailed) || !recv_) return false;
  flags_ &= ~kDataArrived;
  if (recv_read_ >= recv_fill_) recv_read_ = recv_fill_ = recv_scanned_ = 0;
  // Room for one pull of up to kPull bytes. The unread bytes move down when that frees at least
  // as many bytes as it moves (or the store cannot grow), so each byte is moved a bounded number
  // of times; else the store grows geometrically so that long lines stay linear, and never past
  // kMaxBuffer.
  if (recv_fill_ + kPull > recv_capacity_ && recv_read_ > 0 &&
      (recv_read_ >= recv_fill_ - recv_read_ || recv_capacity_ >= kMaxBuffer)) {
    std::memmove(recv_.Get(), recv_.Get() + recv_read_, recv_fill_ - recv_read_);
    recv_fill_ -= recv_read_;
    recv_read_ = 0;
  }
  if (recv_fill_ + kPull > recv_capacity_) {
    uint64_t want = static_cast<uint64_t>(recv_capacity_) * 2;
    if (want < recv_fill_ + kPull) want = recv_fill_ + kPull;
    if (want > kMaxBuffer) want = kMaxBuffer;
    if (want <= recv_fill_) {
      Overflow();
      return false;
    }
    if (want > recv_capacity_) {
      Grow(&recv_, static_cast<uint32_t>(want) + 1, recv_read_, recv_fill_);
      recv_capacity_ = static_cast<uint32_t>(want);
    }
  }
  const uint32_t room = recv_capacity_ - recv_fill_;
  int n = ws::recv(socket_, reinterpret_cast<char*>(recv_.Get() + recv_fill_), static_cast<int>(room), 0);
  // The end of the stream closes the net here, whichever comes first, this read or the close
  // notification (which then only wakes the waiters): a missed notification cannot leave a wait
  // looking for bytes that will never come.
  if (n == 0) {
    flags_ = kFailed;
    return false;
  }
  if (n == ws::SOCKET_ERROR) {
    if (ws::WSAGetLastError() != ws::WSAEWOULDBLOCK) flags_ = kFailed;
    return false;
  }
  recv_fill_ += static_cast<uint32_t>(n);
  if (emptied) *emptied = static_cast<uint32_t>(n) < room;  // a short read took all there was
  return true;
}

bool CNet::Send(const void* data, uint32_t count) {
  if (flags_ & kFailed) return false;
  if (!(flags_ & kConnected)) {
    Receive();
    return false;
  }
  if (send_sent_ >= send_fill_) send_sent_ = send_fill_ = 0;
  if (send_sent_ >= kStep) {
    std::memmove(send_.Get(), send_.Get() + send_sent_, send_fill_ - send_sent_);
    send_fill_ -= send_sent_;
    send_sent_ = 0;
  }
  if (count) {
    if (static_cast<uint64_t>(send_fill_) + count > send_capacity_) {
      uint64_t shortfall = static_cast<uint64_t>(send_fill_) + count - send_capacity_;
      uint64_t want = send_capacity_ + (shortfall > kStep ? shortfall : kStep);
      if (want > 0xFFFFFFF0u) {
        flags_ = kFailed;
        return false;
      }
      Grow(&send_, static_cast<uint32_t>(want), send_sent_, send_fill_);
      send_capacity_ = static_cast<uint32_t>(want);
    }
    std::memcpy(send_.Get() + send_fill_, data, count);
    send_fill_ += count;
  }
  while (send_sent_ < send_fill_) {
    uint32_t left = send_fill_ - send_sent_;
    int n = ws::send(socket_, reinterpret_cast<const char*>(send_.Get() + send_sent_),
                     static_cast<int>(left > 0x40000000u ? 0x40000000u : left), 0);
    if (n == 0) return true;
    if (n == ws::SOCKET_ERROR) {
      if (ws::WSAGetLastError() == ws::WSAEWOULDBLOCK) return true;
      flags_ = kFailed;
      return false;
    }
    send_sent_ += static_cast<uint32_t>(n);
  }
  send_sent_ = send_fill_ = 0;
  return true;
}

bool CNet::WaitSent() {
  if (!(wait_mode_ & 1)) return true;
  if (flags_ & kFailed) return false;
  // A send in wait mode lets the messages in once, also when its bytes left at once: its first
  // look comes after the wait's first pump, which is the only one before the first sleep.
  if (!WaitUntil(
          event_, kRecheckMs, [this] { return (flags_ & kFailed) || send_sent_ >= send_fill_; },
          FirstLook::kAfterPump))
    return false;
  // A net that failed (or was closed by a handler) while its bytes were on the way sent nothing
  // for sure: that is no success, whatever its emptied buffer says.
  return !(flags_ & kFailed);
}

bool CNet::SendString(const char* text) {
  size_t len = text ? std::strlen(text) : 0;
  if (len > 0x7FFFFFF0u) return false;
  bool ok;
  if (len > 0 && text[len - 1] == '\n') {
    ok = Send(text, static_cast<uint32_t>(len));
  } else {
    ok = Send(text, static_cast<uint32_t>(len)) && Send("\n", 1);
  }
  return ok && WaitSent();
}

bool CNet::SendData(const void* data, int32_t count) {
  if (count < 0) return false;
  return Send(data, static_cast<uint32_t>(count)) && WaitSent();
}

bool CNet::TakeLine(DString* line) {
  if (!recv_) return false;
  // Only bytes not scanned before are looked at: the work stays linear in what arrives.
  uint32_t end = 0;
  bool found = false;
  bool clean = false;  // the line was scanned whole and holds no byte below 0x0E
  for (;;) {
    uint8_t* b = recv_.Get();
    const uint32_t from = recv_read_ + recv_scanned_;
    uint32_t i = recv_fill_;
    if (from < recv_fill_) {
      // The first LF, then a NUL before it (rare) ends the line earlier.
      const size_t span = recv_fill_ - from;
      const void* lf = std::memchr(b + from, '\n', span);
      const size_t upto = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - (b + from)) : span;
      const bool low = AnyLowByte(b + from, upto);
      clean = !low && from == recv_read_;
      const void* nul = low ? std::memchr(b + from, 0, upto) : nullptr;
      if (nul) {
        i = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - b);
        found = true;
      } else if (lf) {
        i = from + static_cast<uint32_t>(upto);
        found = true;
      }
    }
    recv_scanned_ = i - recv_read_;
    if (found) {
      end = i;
      break;
    }
    if (!Receive()) break;
  }
  uint32_t next;
  if (!found) {
    if (!(flags_ & kFailed) || recv_read_ >= recv_fill_) return false;
    end = recv_fill_;  // the bytes left after a failure or close form a last line
    next = recv_fill_;
  } else {
    next = end + 1;
  }
  uint8_t* b = recv_.Get();
  b[end] = 0;  // the store holds capacity + 1 bytes, so the end of a full buffer has room
  // Every CR goes, the rest moving up; a line without CR stays where it is.
  const uint32_t start = recv_read_;
  const void* cr = clean && found ? nullptr : std::memchr(b + start, '\r', end - start);
  if (cr) {
    uint32_t w = static_cast<uint32_t>(static_cast<const uint8_t*>(cr) - b);
    for (uint32_t r = w; r < end; ++r) {
      if (b[r] != '\r') b[w++] = b[r];
    }
    b[w] = 0;
  }
  recv_read_ = next;
  recv_scanned_ = 0;
  line->Release();
  *line = DString(reinterpret_cast<char*>(b + start));
  return true;
}

DString CNet::RecvString() {
  DString line;
  if (!(wait_mode_ & 1)) {
    TakeLine(&line);
    return line;
  }
  // A net that failed, with no last line left, gives none.
  WaitUntil(event_, kRecheckMs, [&] { return TakeLine(&line) || (flags_ & kFailed); });
  return line;
}

bool CNet::TakeData(void* destination, uint32_t count) {
  if (!recv_) return false;
  while (recv_fill_ - recv_read_ < count) {
    if (!Receive()) {
      if (flags_ & kFailed) recv_fill_ = recv_read_ = recv_scanned_ = 0;
      return false;
    }
  }
  if (count) std::memcpy(destination, recv_.Get() + recv_read_, count);
  recv_read_ += count;
  recv_scanned_ = recv_scanned_ > count ? recv_scanned_ - count : 0;
  return true;
}

bool CNet::RecvData(void* destination, int32_t count) {
  // A count the buffer could never hold fails at once.
  if (count < 0 || static_cast<uint32_t>(count) > kMaxBuffer - kStep) return false;
  uint32_t n = static_cast<uint32_t>(count);
  if (!(wait_mode_ & 1)) return TakeData(destination, n);
  bool taken = false;
  WaitUntil(event_, kRecheckMs, [&] { return (taken = TakeData(destination, n)) || (flags_ & kFailed); });
  return taken;
}

// ---- Manager.

bool CNetManager::Init() {
  if (started_) return false;
  ws::WSADATA data;
  if (ws::WSAStartup(0x0101, &data) != 0) {
    Log("[CNetManager] failed WinSock initialize.\r\n");
    return false;
  }
  started_ = 1;
  return true;
}

bool CNetManager::Term() {
  if (!started_) return false;
  started_ = 0;
  CloseAll();
  nets_.Clear();
  ws::WSACleanup();
  return true;
}

void CNetManager::CloseAll() {
  while (!nets_.IsEmpty()) {
    DRef<CNet> n = nets_.Front();
    uint32_t before = nets_.GetCount();
    n->Close();
    if (nets_.GetCount() == before) Remove(n.Get());
  }
}

void CNetManager::Remove(CNet* net) {
  for (auto it = nets_.Begin(); !(it == nets_.End());) {
    it = it.Value().Get() == net ? nets_.Erase(it) : it.Next();
  }
}

void CNetManager::Bind(DRef<CNet>* out, int32_t port, int32_t backlog) {
  out->Release();
  DRef<CNet> n;
  n.Alloc(1);
  if (!n->Bind(port, backlog)) return;
  n->owner_ = this;
  nets_.PushBack(n);
  *out = n;
}

void CNetManager::Accept(CNet& listener, DRef<CNet>* out, bool wait) {
  out->Release();
  if (wait && !WaitUntil(listener.event_, kRecheckMs,
                         [&] { return listener.IsError() || listener.IsAcceptWaiting(); }))
    return;
  if (!listener.IsAcceptWaiting()) return;
  DRef<CNet> n;
  n.Alloc(1);
  if (!listener.Accept(*n)) return;
  n->owner_ = this;
  nets_.PushBack(n);
  *out = n;
}

void CNetManager::Connect(DRef<CNet>* out, const char* host, int32_t port, bool wait) {
  out->Release();
  DRef<CNet> n;
  n.Alloc(1);
  if (!n->Connect(host, port)) {
    n->Close();
    return;
  }
  n->owner_ = this;
  nets_.PushBack(n);
  if (wait) {
    // A peer that accepts, sends and closes before the first pump has made and ended the
    // connection: its close ends the wait too (the net is returned, its data still to be read).
    WaitUntil(n->event_, kRecheckMs, [&] { return n->IsError() || n->IsConnected() || n->closed_; });
  }
  *out = n;
}

void CNetManager::DispatchSocketEvent(ws::SOCKET socket, uint32_t error, uint32_t event) {
  for (auto it = nets_.Begin(); !(it == nets_.End()); it = it.Next()) {
    DRef<CNet> n = it.Value();
    if (n->socket_ == socket) {
      n->OnSocketEvent(error, event);
      return;
    }
  }
}

void CNetManager::DispatchHostResolved(HANDLE lookup, uint32_t error) {
  if (!lookup) return;
  for (auto it = nets_.Begin(); !(it == nets_.End()); it = it.Next()) {
    DRef<CNet> n = it.Value();
    if (n->lookup_ == lookup) {
      n->OnHostResolved(error);
      return;
    }
  }
}

CNetManager& NetManager() {
  static CNetManager* m = new CNetManager;
  return *m;
}
bool StartNetUnit() {
  return NetManager().Init();
}
void StopNetUnit() {
  NetManager().Term();
}
void NetHostMessage(WPARAM wparam, LPARAM lparam) {
  NetManager().DispatchHostResolved(reinterpret_cast<HANDLE>(wparam), HIWORD(static_cast<DWORD>(lparam)));
}
void NetSocketMessage(WPARAM wparam, LPARAM lparam) {
  NetManager().DispatchSocketEvent(static_cast<ws::SOCKET>(wparam), HIWORD(static_cast<DWORD>(lparam)),
                                   LOWORD(static_cast<DWORD>(lparam)));
}
