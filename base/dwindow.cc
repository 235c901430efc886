// DWindow: creation and binding, the window procedure's three stages, the listener chain,
// geometry and placement.
#include "base/dwindow.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/dapplication.h"
#include "base/ddc.h"

namespace {

// The process-wide creation lock and the object whose window is being created.
CRITICAL_SECTION* CreationLock() {
  // Function-local static initialisation runs once even when threads race, so the section is
  // initialised a single time; it stays for the life of the process.
  static CRITICAL_SECTION* const cs = [] {
    static CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    return &section;
  }();
  return cs;
}
// Set only while CreationLock is held, and only for the length of one CreateWindowExA call.
DWindow* g_creating = nullptr;

constexpr char kPlacementSection[] = "Placement";
// Ten signed integers need at most 119 characters, so the 256-byte buffers used with this format
// are never cut short.
constexpr char kPlacementFormat[] = "%d_%d_%d_%d_%d_%d_%d_%d_%d_%d";

// Each call makes a new record, so copies still holding the old record keep it apart from this
// one.
DRef<DWindowRecord> NewRecord(HWND hwnd) {
  DRef<DWindowRecord> r;
  r.Alloc(1);
  r->window = hwnd;
  return r;
}

// Reads a placement text, cut to 255 bytes first: ten integers joined by "_", read as the
// placement's format reads them (blanks before a number are skipped) except that a number beyond
// an int's range is held to that range's end. The count of numbers read.
int ParsePlacement(const DStringBuffer& text, WINDOWPLACEMENT* wp) {
  char buf[256];
  // Copying into a fixed buffer bounds the parse: text beyond 255 bytes is never read.
  std::snprintf(buf, sizeof(buf), "%s", text.GetText());
  int v[10];
  int n = 0;
  for (const char* at = buf; n < 10; ++n) {
    // Every number after the first must follow a '_' directly; any other byte ends the count
    // there.
    if (n > 0 && *at++ != '_') break;
    char* end = nullptr;
    const long long x = std::strtoll(at, &end, 10);
    // strtoll consumed nothing, so there is no number here: the count stops at the numbers read so
    // far.
    if (end == at) break;
    // Example: "99999999999" reads as INT_MAX rather than wrapping.
    v[n] = static_cast<int>(std::clamp<long long>(x, INT_MIN, INT_MAX));
    at = end;
  }
  // The placement is written only when all ten numbers are present; on a shorter text wp keeps
  // what the caller put in it.
  if (n == 10) {
    wp->flags = static_cast<UINT>(v[0]);
    wp->showCmd = static_cast<UINT>(v[1]);
    wp->ptMinPosition = {v[2], v[3]};
    wp->ptMaxPosition = {v[4], v[5]};
    wp->rcNormalPosition = {v[6], v[7], v[8], v[9]};
  }
  return n;
}

// Without an application the default text is returned as it is, and no setting is consulted.
DStringBuffer ReadPlacement(const DString& entry, const char* default_text) {
  DApplication* app = DGetApplication();
  if (!app) return DStringBuffer(default_text);
  return app->GetSettingString(kPlacementSection, entry, default_text);
}

}  // namespace

// ---------------------------------------------------------------- life

DWindow::DWindow(HWND hwnd) {
  // Wraps the handle without owning it and without binding the window's messages to this object.
  Attach(hwnd);
}

// The copy shares the record, so both see the same window and listener chain; owned_ and bound_
// are not copied, so the copy never destroys the window.
DWindow::DWindow(const DWindow& other) : DObject(other), record_(other.record_) {}

DWindow& DWindow::operator=(const DWindow& other) {
  record_ = other.record_;
  // Only the object that created the window destroys it; an assigned copy is never the owner.
  owned_ = 0;
  return *this;
}

DWindow::~DWindow() {
  // The qualified call runs this class's Release, which destroys the window only when this object
  // owns it.
  DWindow::Release();
  // A window still bound to this object must not reach it once it is gone.
  if (bound_ && ::IsWindow(bound_) &&
      GetWindowLongPtrA(bound_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this)) {
    // Cleared only when the slot still names this object, so later messages find no object and
    // WindowProc sends them to DefWindowProcA.
    SetWindowLongPtrA(bound_, GWLP_USERDATA, 0);
  }
}

void DWindow::Attach(HWND hwnd) {
  // Attach gives a new record and leaves bound_ unset, so the destructor will not touch this
  // window's user data.
  record_ = NewRecord(hwnd);
  owned_ = 0;
}

void DWindow::Bind(HWND hwnd) {
  record_ = NewRecord(hwnd);
  owned_ = 0;
  // Remembered so the destructor can clear the window's pointer back to this object.
  bound_ = hwnd;
}

void DWindow::Release() {
  if (owned_) Destroy();
  record_.Release();
  owned_ = 0;
}

// An empty object gives false; a record whose window is already gone still gives true.
bool DWindow::Destroy() {
  if (!record_) return false;
  if (record_->window) {
    // Hiding comes first; the listeners are unlinked only after DestroyWindow, so they still get
    // the messages sent while the window is destroyed.
    Show(SW_HIDE);
    ::DestroyWindow(record_->window);
    UnlinkAll(record_);
  }
  // Copies share the record, so they all see the window as gone.
  record_->window = nullptr;
  record_.Release();
  owned_ = 0;
  return true;
}

// ---------------------------------------------------------------- creation

bool DWindow::Create(const DString& class_name, const DString& title, DWORD style, DWORD ex_style, int x,
                     int y, int width, int height, HMENU menu, const DWindow& parent) {
  // Refused while this object holds a live window; an object with an empty record may create
  // again.
  if (record_ && record_->window) return false;
  // The lock keeps g_creating pointing at this object until WindowProc has bound it during
  // WM_NCCREATE.
  EnterCriticalSection(CreationLock());
  owned_ = 1;
  g_creating = this;
  // An empty class name selects the library's basic window class.
  const char* cls = class_name.Length() ? class_name.Text() : kDBasicWindowClass;
  DApplication* app = DGetApplication();
  HWND hwnd = CreateWindowExA(ex_style, cls, title.Text(), style, x, y, width, height, parent.GetHandle(),
                              menu, app ? app->GetInstance() : nullptr, nullptr);
  // The pointer is only for the WM_NCCREATE of this call.
  g_creating = nullptr;
  bool ok;
  if (hwnd) {
    // The record bound during WM_NCCREATE is replaced: listeners added while the window was
    // being made leave with it.
    if (record_) UnlinkAll(record_);
    // The new record holds only the handle; copies taken during creation keep the old record and
    // its listeners.
    record_ = NewRecord(hwnd);
    owned_ = 1;
    ok = true;
  } else {
    // A window that got as far as WM_NCCREATE is gone: its record must not keep the handle.
    if (record_ && record_->window && !::IsWindow(record_->window)) {
      UnlinkAll(record_);
      record_->window = nullptr;
      record_.Release();
    }
    owned_ = 0;
    ok = false;
  }
  LeaveCriticalSection(CreationLock());
  return ok;
}

bool DWindow::Create(const DString& class_name, const DString& title, DWORD style, DWORD ex_style, int x,
                     int y, int width, int height) {
  // A wrapper of a null handle stands for no parent, and no menu is passed.
  DWindow none(static_cast<HWND>(nullptr));
  return Create(class_name, title, style, ex_style, x, y, width, height, nullptr, none);
}

bool DWindow::Create(const DString& class_name, const DString& title, DWORD style, DWORD ex_style,
                     const DRect& rect, HMENU menu, const DWindow& parent) {
  return Create(class_name, title, style, ex_style, rect.x, rect.y, rect.width, rect.height, menu, parent);
}

bool DWindow::Create(const DString& class_name, const DString& title, DWORD style, DWORD ex_style,
                     const DRect& rect) {
  return Create(class_name, title, style, ex_style, rect.x, rect.y, rect.width, rect.height);
}

bool DWindow::Create(const DString& class_name, const DString& title, DWORD style, DWORD ex_style, HMENU menu,
                     const DWindow& parent) {
  // CW_USEDEFAULT in x and width lets the system choose position and size; y and height are then
  // given as 0.
  return Create(class_name, title, style, ex_style, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, menu, parent);
}

bool DWindow::Create(const DString& class_name, const DString& title, DWORD style, DWORD ex_style) {
  return Create(class_name, title, style, ex_style, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
}

// ---------------------------------------------------------------- the window procedure

void DWindow::FillMessage(MSG* msg, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  msg->hwnd = hwnd;
  msg->message = message;
  msg->wParam = wparam;
  msg->lParam = lparam;
  msg->time = static_cast<DWORD>(GetMessageTime());
  DWORD pos = GetMessagePos();
  // The low word of the packed cursor position is x and the high word is y.
  msg->pt.x = static_cast<LONG>(pos & 0xFFFF);
  msg->pt.y = static_cast<LONG>((pos >> 16) & 0xFFFF);
}

bool DWindow::WalkListeners(const DRef<DWindowRecord>& record, LRESULT* result, DWindow* window, UINT message,
                            WPARAM wparam, LPARAM lparam) {
  if (!record) return true;
  // The record stays alive for the walk even if the object drops it meanwhile.
  DRef<DWindowRecord> keep = record;
  // Listeners run in the order they were added; each starts with *result set to 0.
  for (DMessageListener* l = keep->first; l;) {
    *result = 0;
    // A listener that returns false has handled the message: the walk stops and WindowProc returns
    // its result.
    if (!l->OnMessage(result, window, message, wparam, lparam)) return false;
    // Read after OnMessage: a listener that removed itself during the call has next_ cleared, so
    // the walk ends with it.
    l = l->next_;
  }
  return true;
}

LRESULT CALLBACK DWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG msg;
  FillMessage(&msg, hwnd, message, wparam, lparam);
  if (!hwnd) return DefWindowProcA(hwnd, message, wparam, lparam);
  // Holds the DWindow bound at WM_NCCREATE, or 0 for windows not created through Create and after
  // the destructor clears it.
  auto* self = reinterpret_cast<DWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self) {
    // Messages that come before WM_NCCREATE, and windows with no object being created, go straight
    // to the default procedure.
    if (message != WM_NCCREATE || !g_creating) return DefWindowProcA(hwnd, message, wparam, lparam);
    self = g_creating;
    // Bind gives the creating object a record for this handle before any listener can be added.
    self->Bind(hwnd);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // A true result from PreTranslate skips both the listeners and DefaultProc.
  if (self->PreTranslate(&msg)) return DefWindowProcA(hwnd, message, wparam, lparam);
  LRESULT result = 0;
  if (!WalkListeners(self->record_, &result, self, message, wparam, lparam)) return result;
  // Reached when no listener handled the message; a derived class can override DefaultProc.
  return self->DefaultProc(message, wparam, lparam);
}

LRESULT DWindow::DefaultProc(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(GetHandle(), message, wparam, lparam);
}

bool DWindow::PreTranslate(MSG* msg) {
  TranslateMessage(msg);
  return false;
}

bool DWindow::GetDC(DWindowDC& dc) {
  // The second argument chooses the client-area context; GetWindowDC passes false for the whole
  // window.
  return dc.Get(*this, true);
}

bool DWindow::GetWindowDC(DWindowDC& dc) {
  return dc.Get(*this, false);
}

// ---------------------------------------------------------------- listeners

bool DWindow::AddListener(DMessageListener& listener) {
  // Listeners attach only while this object holds a live window.
  if (!record_ || !record_->window) return false;
  // A listener already in a chain would be cut out of it and could link to itself: refused.
  if (listener.chain_) return false;
  // Appended at the tail, so a chain of n listeners takes n steps to add one.
  listener.next_ = nullptr;
  listener.owner_ = this;
  // The listener keeps the record itself, so it can be unlinked even after the window object drops
  // the record.
  listener.chain_ = record_;
  DMessageListener** at = &record_->first;
  while (*at) at = &(*at)->next_;
  *at = &listener;
  return true;
}

bool DWindow::RemoveFromRecord(const DRef<DWindowRecord>& record, DMessageListener& listener) {
  if (!record) return false;
  DRef<DWindowRecord> keep = record;  // the listener's own handle goes below
  // Walking the link slots rather than the nodes unlinks the head and an inner listener the same
  // way; a listener not in this record gives false.
  for (DMessageListener** at = &keep->first; *at; at = &(*at)->next_) {
    if (*at == &listener) {
      *at = listener.next_;
      listener.next_ = nullptr;
      listener.owner_ = nullptr;
      listener.chain_.Release();
      return true;
    }
  }
  return false;
}

void DWindow::UnlinkAll(const DRef<DWindowRecord>& record) {
  if (!record) return;
  DRef<DWindowRecord> keep = record;
  DMessageListener* l = keep->first;
  // The head is cleared first, so the record is empty before any listener is detached.
  keep->first = nullptr;
  while (l) {
    DMessageListener* next = l->next_;
    l->next_ = nullptr;
    l->owner_ = nullptr;
    l->chain_.Release();
    l = next;
  }
}

bool DWindow::RemoveListener(DMessageListener& listener) {
  // After Destroy the record is gone, so removal through the window gives false.
  if (!record_ || !record_->window) return false;
  return RemoveFromRecord(record_, listener);
}

bool DWindow::RemoveAllListeners() {
  if (!record_ || !record_->window) return false;
  UnlinkAll(record_);
  return true;
}

// ---------------------------------------------------------------- plain forwards

LRESULT DWindow::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return SendMessageA(GetHandle(), message, wparam, lparam);
}
bool DWindow::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return PostMessageA(GetHandle(), message, wparam, lparam) != FALSE;
}
bool DWindow::Show(int command) {
  // ShowWindow reports whether the window was visible before the call, not after it.
  bool was_visible = ShowWindow(GetHandle(), command) != FALSE;
  Update();
  return was_visible;
}
bool DWindow::ShowDefault() {
  DApplication* app = DGetApplication();
  return Show(app ? app->GetShowCommand() : SW_SHOWNORMAL);
}
void DWindow::Activate() {
  // A wrapper of a null handle means HWND_TOP, putting the window at the top of the Z order.
  SetZOrder(DWindow(static_cast<HWND>(nullptr)));
  SetForegroundWindow(GetHandle());
  BringWindowToTop(GetHandle());
}
bool DWindow::Hide() {
  return Show(SW_HIDE);
}
bool DWindow::GetPlacement(WINDOWPLACEMENT* placement) {
  if (!GetHandle() || !placement) return false;
  // The system requires the length field set before it fills the structure.
  placement->length = sizeof(WINDOWPLACEMENT);
  return GetWindowPlacement(GetHandle(), placement) != FALSE;
}
bool DWindow::SetPlacement(const WINDOWPLACEMENT* placement) {
  if (!GetHandle() || !placement) return false;
  // A copy, so the length can be set without changing the caller's structure.
  WINDOWPLACEMENT copy = *placement;
  copy.length = sizeof(WINDOWPLACEMENT);
  return SetWindowPlacement(GetHandle(), &copy) != FALSE;
}
DWORD DWindow::GetStyle() {
  return static_cast<DWORD>(GetWindowLongA(GetHandle(), GWL_STYLE));
}
DWORD DWindow::SetStyle(DWORD style) {
  return static_cast<DWORD>(SetWindowLongA(GetHandle(), GWL_STYLE, static_cast<LONG>(style)));
}
DWORD DWindow::GetExStyle() {
  return static_cast<DWORD>(GetWindowLongA(GetHandle(), GWL_EXSTYLE));
}
DWORD DWindow::SetExStyle(DWORD style) {
  return static_cast<DWORD>(SetWindowLongA(GetHandle(), GWL_EXSTYLE, static_cast<LONG>(style)));
}
int DWindow::MessageBox(const DString& text, const DString& caption, UINT type) {
  // When caption.Get() is null, a null caption is passed and the system's default caption is used.
  return MessageBoxA(GetHandle(), text.Text(), caption.Get() ? caption.Text() : nullptr, type);
}
bool DWindow::SetSize(const DPoint& size) {
  // -1 keeps the current position; see Move.
  return Move(-1, -1, size.x, size.y);
}
bool DWindow::Move(const DRect& rect) {
  return Move(rect.x, rect.y, rect.width, rect.height);
}
bool DWindow::Resize(const DPoint& size) {
  return Resize(size.x, size.y);
}
bool DWindow::Resize(int width, int height) {
  return Move(-1, -1, width, height);
}
bool DWindow::SetClientSize(const DPoint& size) {
  // The client size becomes a window size using the current styles and whether a menu is attached.
  return SetSize(ClientToWindowSize(size));
}
bool DWindow::SetClientSize(int width, int height) {
  return SetClientSize(DPoint(width, height));
}
bool DWindow::SetZOrder(const DWindow& insert_after) {
  return SetWindowPos(GetHandle(), insert_after.GetHandle(), 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE) != FALSE;
}
bool DWindow::IsChildOf(const DWindow& parent) {
  return IsChild(parent.GetHandle(), GetHandle()) != FALSE;
}
bool DWindow::IsIconic() {
  return ::IsIconic(GetHandle()) != FALSE;
}
bool DWindow::IsWindow() {
  return ::IsWindow(GetHandle()) != FALSE;
}
bool DWindow::IsZoomed() {
  return ::IsZoomed(GetHandle()) != FALSE;
}
bool DWindow::IsVisible() {
  return IsWindowVisible(GetHandle()) != FALSE;
}
bool DWindow::SetText(const DString& text) {
  return SetWindowTextA(GetHandle(), text.Text()) != FALSE;
}
bool DWindow::Enable(bool enable) {
  return EnableWindow(GetHandle(), enable ? TRUE : FALSE) != FALSE;
}
bool DWindow::IsEnabled() {
  return IsWindowEnabled(GetHandle()) != FALSE;
}
DWindow DWindow::GetParent() {
  return DWindow(::GetParent(GetHandle()));
}
DWindow DWindow::SetParent(const DWindow& parent) {
  return DWindow(::SetParent(GetHandle(), parent.GetHandle()));
}
LONG DWindow::GetId() {
  return GetWindowLongA(GetHandle(), GWL_ID);
}
LONG DWindow::SetId(LONG id) {
  return SetWindowLongA(GetHandle(), GWL_ID, id);
}
bool DWindow::Update() {
  return UpdateWindow(GetHandle()) != FALSE;
}
bool DWindow::Invalidate(const DRect* rect, bool erase) {
  if (!rect) return InvalidateRect(GetHandle(), nullptr, erase ? TRUE : FALSE) != FALSE;
  RECT r = rect->ToRECT();
  return InvalidateRect(GetHandle(), &r, erase ? TRUE : FALSE) != FALSE;
}
bool DWindow::Validate(const DRect* rect) {
  if (!rect) return ValidateRect(GetHandle(), nullptr) != FALSE;
  RECT r = rect->ToRECT();
  return ValidateRect(GetHandle(), &r) != FALSE;
}
void DWindow::Redraw() {
  Invalidate(nullptr, false);
  Update();
}
bool DWindow::SetMenu(const DMenu& menu) {
  return ::SetMenu(GetHandle(), menu.GetHandle()) != FALSE;
}
DMenu DWindow::GetMenu() {
  return DMenu(::GetMenu(GetHandle()));
}
bool DWindow::RemoveMenu() {
  return ::SetMenu(GetHandle(), nullptr) != FALSE;
}
bool DWindow::GetScrollRange(int bar, int* min_pos, int* max_pos) {
  return ::GetScrollRange(GetHandle(), bar, min_pos, max_pos) != FALSE;
}
bool DWindow::SetScrollRange(int bar, int min_pos, int max_pos, bool redraw) {
  return ::SetScrollRange(GetHandle(), bar, min_pos, max_pos, redraw ? TRUE : FALSE) != FALSE;
}
int DWindow::GetScrollPos(int bar) {
  return ::GetScrollPos(GetHandle(), bar);
}
int DWindow::SetScrollPos(int bar, int pos, bool redraw) {
  return ::SetScrollPos(GetHandle(), bar, pos, redraw ? TRUE : FALSE);
}
bool DWindow::EnableScrollBar(UINT bar, UINT arrows) {
  return ::EnableScrollBar(GetHandle(), bar, arrows) != FALSE;
}
bool DWindow::ShowScrollBar(int bar, bool show) {
  return ::ShowScrollBar(GetHandle(), bar, show ? TRUE : FALSE) != FALSE;
}
bool DWindow::GetScrollInfo(int bar, SCROLLINFO* info) {
  return ::GetScrollInfo(GetHandle(), bar, info) != FALSE;
}
int DWindow::SetScrollInfo(int bar, const SCROLLINFO* info, bool redraw) {
  return ::SetScrollInfo(GetHandle(), bar, info, redraw ? TRUE : FALSE);
}
bool DWindow::CreateCaret(HBITMAP bitmap, int width, int height) {
  return ::CreateCaret(GetHandle(), bitmap, width, height) != FALSE;
}
bool DWindow::CreateSolidCaret(int width, int height) {
  return CreateCaret(nullptr, width, height);
}
bool DWindow::DestroyCaret() {
  return ::DestroyCaret() != FALSE;
}
UINT DWindow::GetCaretBlinkTime() {
  return ::GetCaretBlinkTime();
}
DPoint DWindow::GetCaretPos() {
  POINT p;
  // A failed query gives (0, 0).
  if (!::GetCaretPos(&p)) return DPoint(0, 0);
  return DPoint(p.x, p.y);
}
bool DWindow::HideCaret() {
  return ::HideCaret(GetHandle()) != FALSE;
}
bool DWindow::SetCaretBlinkTime(UINT milliseconds) {
  return ::SetCaretBlinkTime(milliseconds) != FALSE;
}
bool DWindow::SetCaretPos(const DPoint& pos) {
  return SetCaretPos(pos.x, pos.y);
}
bool DWindow::SetCaretPos(int x, int y) {
  return ::SetCaretPos(x, y) != FALSE;
}
bool DWindow::ShowCaret() {
  return ::ShowCaret(GetHandle()) != FALSE;
}
DWindow DWindow::GetDlgItem(int id) {
  return DWindow(::GetDlgItem(GetHandle(), id));
}
LRESULT DWindow::SendDlgItemMessage(int id, UINT message, WPARAM wparam, LPARAM lparam) {
  return SendDlgItemMessageA(GetHandle(), id, message, wparam, lparam);
}
LRESULT DWindow::GetCheck(int id) {
  return SendDlgItemMessage(id, BM_GETCHECK, 0, 0);
}
LRESULT DWindow::SetCheck(int id, WPARAM state) {
  return SendDlgItemMessage(id, BM_SETCHECK, state, 0);
}
UINT_PTR DWindow::SetTimer(UINT_PTR id, UINT milliseconds, TIMERPROC proc) {
  return ::SetTimer(GetHandle(), id, milliseconds, proc);
}
bool DWindow::KillTimer(UINT_PTR id) {
  return ::KillTimer(GetHandle(), id) != FALSE;
}

DStringBuffer DWindow::GetText() {
  DStringBuffer text;
  int length = GetWindowTextLengthA(GetHandle());
  // One byte more than the length, for the terminator GetWindowTextA writes.
  text.Reserve(static_cast<uint32_t>(length) + 1);
  GetWindowTextA(GetHandle(), text.GetText(), length + 1);
  // GetWindowTextA writes straight into the buffer, so the buffer's length is brought in line
  // afterwards.
  text.UpdateLength();
  return text;
}

// ---------------------------------------------------------------- geometry

bool DWindow::Move(int x, int y, int width, int height) {
  // The window rectangle is in screen coordinates.
  DRect r = GetWindowRect();
  HWND parent = ::GetParent(GetHandle());
  if (parent) {
    POINT p{r.x, r.y};
    // MoveWindow takes a child's position in its parent's client coordinates, so the kept position
    // is converted first.
    ScreenToClient(parent, &p);
    r.x = p.x;
    r.y = p.y;
  }
  // Any negative value, not only -1, keeps the current value, so a negative position cannot be set
  // through Move.
  if (x < 0) x = r.x;
  if (y < 0) y = r.y;
  if (width < 0) width = r.width;
  if (height < 0) height = r.height;
  return MoveWindow(GetHandle(), x, y, width, height, TRUE) != FALSE;
}

bool DWindow::CenterOnScreen() {
  int cx = GetSystemMetrics(SM_CXFULLSCREEN);
  int cy = GetSystemMetrics(SM_CYFULLSCREEN);
  DRect r = GetWindowRect();
  // Example: a full-screen client area of 1920 by 1017 and a window of 800 by 600 gives x = 960 -
  // 400 = 560 and y = 508 - 300 = 208.
  if (!Move(cx / 2 - r.width / 2, cy / 2 - r.height / 2, r.width, r.height)) return false;
  // The display may frame the window otherwise than counted here: the host centres what it shows.
  WindowCentred(GetHandle());
  return true;
}

DRect DWindow::GetWindowRect() {
  RECT r{0, 0, 0, 0};
  ::GetWindowRect(GetHandle(), &r);
  return DRect::FromRECT(r);
}

DRect DWindow::GetClientRect() {
  RECT r{0, 0, 0, 0};
  ::GetClientRect(GetHandle(), &r);
  return DRect::FromRECT(r);
}

DPoint DWindow::ClientToWindowSize(const DPoint& client) {
  return ClientToWindowSize(GetStyle(), GetExStyle(), false, client);
}

DPoint DWindow::ClientToWindowSize(DWORD style, DWORD ex_style, bool menu, const DPoint& client) {
  RECT r{0, 0, client.x, client.y};
  // A menu is counted when asked for or when the window has one already.
  bool with_menu = menu || ::GetMenu(GetHandle()) != nullptr;
  AdjustWindowRectEx(&r, style, with_menu ? TRUE : FALSE, ex_style);
  return DPoint(r.right - r.left, r.bottom - r.top);
}

DPoint DWindow::WindowToClientSize(const DPoint& window) {
  return WindowToClientSize(GetStyle(), GetExStyle(), false, window);
}

DPoint DWindow::WindowToClientSize(DWORD style, DWORD ex_style, bool menu, const DPoint& window) {
  DPoint a = ClientToWindowSize(style, ex_style, menu, window);
  // The frame is taken to add the same amount both ways: window 800 by 600 with a = 816 by 639
  // gives a client of 784 by 561.
  return DPoint(2 * window.x - a.x, 2 * window.y - a.y);
}

// ---------------------------------------------------------------- placement

bool DWindow::SavePlacement(const DString& entry) {
  WINDOWPLACEMENT wp{};
  if (!GetPlacement(&wp)) return false;
  // A maximised window is saved with the flag that restores it as maximised.
  if (IsZoomed()) wp.flags |= WPF_RESTORETOMAXIMIZED;
  char text[256];
  std::snprintf(text, sizeof(text), kPlacementFormat, static_cast<int>(wp.flags),
                static_cast<int>(wp.showCmd), wp.ptMinPosition.x, wp.ptMinPosition.y, wp.ptMaxPosition.x,
                wp.ptMaxPosition.y, wp.rcNormalPosition.left, wp.rcNormalPosition.top,
                wp.rcNormalPosition.right, wp.rcNormalPosition.bottom);
  // Without an application nothing is written, yet the call still gives true.
  if (DApplication* app = DGetApplication()) app->SetSettingString(kPlacementSection, entry, text);
  return true;
}

bool DWindow::LoadPlacement(const DString& entry) {
  if (!GetHandle()) return false;
  WINDOWPLACEMENT wp{};
  // An absent or short setting reads fewer than ten numbers and falls to the default below.
  if (ParsePlacement(ReadPlacement(entry, ""), &wp) == 10) {
    wp.length = sizeof(WINDOWPLACEMENT);
    return SetPlacement(&wp);
  }
  // The default is a 640 by 480 client area, centred and shown; it gives true even when a step
  // fails.
  SetClientSize(640, 480);
  CenterOnScreen();
  ShowDefault();
  return true;
}

bool DWindow::LoadPosition(const DString& entry) {
  if (!GetHandle()) return false;
  WINDOWPLACEMENT wp{};
  int left = 0, top = 0;
  // The default text parses to a normal rectangle at (0, 0), so a missing entry moves the window
  // to the origin.
  if (ParsePlacement(ReadPlacement(entry, "0_1_0_0_0_0_0_0_640_480"), &wp) == 10) {
    left = wp.rcNormalPosition.left;
    top = wp.rcNormalPosition.top;
  }
  // Only the position changes; -1 keeps the current width and height.
  return Move(left, top, -1, -1);
}
