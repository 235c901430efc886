// The About box.
#include "shell/caboutdialog.h"

#include <algorithm>
#include <cstring>

#include "base/dapplication.h"
#include "platform/user/shellapi.h"
#include "shell/engine_units.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kNotify = 0x0100;          // the static control reports clicks
constexpr DWORD kEtchedHorizontal = 0x10;  // a static control drawn as a line
constexpr DWORD kIcon = 0x03;              // a static control showing an icon
constexpr DWORD kDefaultButton = 0x01;

const OrvaneDialogControl kControls[] = {
    {"BUTTON", "OK", IDOK, kChild | 0x00010000u | kDefaultButton, 90, 122, 50, 14},
    {"STATIC", "", CAboutDialog::kVersionId, kChild, 7, 7, 133, 26},
    {"STATIC", "orvane@example.org", CAboutDialog::kMailId, kChild | kNotify, 85, 35, 55, 8},
    {"STATIC", "orvane.example.org", CAboutDialog::kWebId, kChild | kNotify, 64, 47, 76, 11},
    {"STATIC", "", 0xFFFF, kChild | kEtchedHorizontal, 7, 62, 133, 1},
    {"STATIC", "no message.", CAboutDialog::kCopyrightId, kChild, 7, 69, 133, 48},
    {"STATIC", "", 0xFFFF, kChild | kIcon, 7, 25, 20, 20},
};

// The control count is taken from the array's size, so a control added to kControls needs no other
// change here.
const OrvaneDialogTemplate kTemplate = {
    "バージョン情報",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_MODALFRAME,
    0,
    0,
    0,
    147,
    143,
    "ＭＳ Ｐゴシック",
    9,
    SHIFTJIS_CHARSET,
    kControls,
    static_cast<int>(sizeof kControls / sizeof kControls[0]),
};

// Null when no application object exists; the template is then registered for, and the cursor
// loaded from, a null instance.
HINSTANCE Instance() {
  DApplication* app = DGetApplication();
  return app ? app->GetInstance() : nullptr;
}

void RegisterTemplateOnce() {
  // -1 is a starting value no real instance is expected to match, so the first call always tries
  // to register; a failed registration leaves it unchanged and the next call tries again, and a
  // new instance registers anew.
  static HINSTANCE registered_for = reinterpret_cast<HINSTANCE>(-1);
  HINSTANCE instance = Instance();
  if (registered_for == instance) return;
  if (OrvaneRegisterDialogTemplate(instance, MAKEINTRESOURCEA(CAboutDialog::kTemplateId), &kTemplate))
    registered_for = instance;
}

// Bold and underlined; null when the font cannot be made, and DoModal then tries a second face.
HFONT MakeLinkFont(const char* face) {
  LOGFONTA lf{};
  // The desktop's icon-title font is not known on this platform: its height counts as -12.
  lf.lfHeight = -12;
  lf.lfWeight = 700;
  lf.lfUnderline = 1;
  lf.lfCharSet = DEFAULT_CHARSET;
  // lf was zeroed and only LF_FACESIZE - 1 bytes are copied, so a face name that gets cut still
  // ends in a NUL.
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

// Makes a link exactly as wide as its text in the DC's font, inside the box: a link wider than
// the room right of it moves left, keeping to the column the version text spans.
void PlaceLink(HWND dialog, HWND link, HDC dc) {
  // Text longer than this buffer is cut, and only the cut part is measured.
  char text[256];
  const int n = GetWindowTextA(link, text, sizeof text);
  SIZE extent{};
  // When measuring fails, the link keeps the size and place its template gave it.
  if (!GetTextExtentPoint32A(dc, text, n, &extent)) return;
  RECT column{}, at{};
  GetWindowRect(GetDlgItem(dialog, CAboutDialog::kVersionId), &column);
  GetWindowRect(link, &at);
  // Example: the version column spans 100 to 400, the link starts at 300 and its text is 150 wide:
  // min(300, 250) is 250, so the link moves 50 left and ends at the column's right edge; with a
  // text 350 wide, min gives 50 and max raises it to 100, the column's left.
  POINT to{std::max(column.left, std::min(at.left, column.right - extent.cx)), at.top};
  // Both rects are screen coordinates, and SetWindowPos places a child in its parent's client
  // coordinates.
  ScreenToClient(dialog, &to);
  SetWindowPos(link, nullptr, to.x, to.y, extent.cx, extent.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// The first line, up to CR LF, is what main prints for --version; the later lines are indented
// with tabs.
const char* CAboutDialog::VersionText() {
  return "Orvane Version 1.00\r\n\tAmber Quill\r\n\tOrvane engine team";
}
const char* CAboutDialog::MailTarget() {
  return "mailto:orvane@example.org";
}
const char* CAboutDialog::WebTarget() {
  return "https://orvane.example.org/";
}

// Close nulls link_font_ after freeing it, so the font is never freed twice.
CAboutDialog::~CAboutDialog() {
  if (link_font_) DeleteObject(link_font_);
}

// DisplayUseGdi(true) is turned back off after Create, whether or not a dialog was made; a window
// that already exists is not made again.
void CAboutDialog::DoModal(DWindow* owner, const DString& copyright) {
  link_font_ = MakeLinkFont("ＭＳ Ｐゴシック");
  if (!link_font_) link_font_ = MakeLinkFont("ＭＳ ゴシック");
  copyright_ = copyright;
  hand_ = LoadCursorA(Instance(), MAKEINTRESOURCEA(109));
  if (!hand_) hand_ = LoadCursorA(nullptr, MAKEINTRESOURCEA(32649));  // the system's hand
  DisplayUseGdi(true);
  if (!GetHandle()) {
    RegisterTemplateOnce();
    Create(kTemplateId, owner, true);
  }
  DisplayUseGdi(false);
}

// The font is freed even when no window exists; false only in that case.
bool CAboutDialog::Close() {
  if (link_font_) {
    DeleteObject(link_font_);
    link_font_ = nullptr;
  }
  if (!GetHandle()) return false;
  if (IsModal()) {
    EndDialog(true);
  } else {
    Attach(nullptr);
  }
  return true;
}

LRESULT CAboutDialog::DefaultProc(UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND hwnd = GetHandle();
  switch (message) {
    // Texts are set first because PlaceLink measures each link's own text; the links are measured
    // in a memory DC, since the dialog has not yet been drawn.
    case WM_INITDIALOG:
      SendDlgItemMessageA(hwnd, kVersionId, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(VersionText()));
      SendDlgItemMessageA(hwnd, kCopyrightId, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copyright_.GetText()));
      // The links take their places before the box is first drawn.
      if (HDC dc = CreateCompatibleDC(nullptr)) {
        // Without a link font, the links are measured in the memory DC's default font, which may
        // not match how they draw.
        HGDIOBJ old = link_font_ ? SelectObject(dc, link_font_) : nullptr;
        for (int id : {kMailId, kWebId}) PlaceLink(hwnd, ::GetDlgItem(hwnd, id), dc);
        // The link font is selected out before the DC is deleted, so it stays usable for
        // WM_CTLCOLORSTATIC until Close or the destructor frees it.
        if (old) SelectObject(dc, old);
        DeleteDC(dc);
      }
      return TRUE;
    case WM_CLOSE:
      Close();
      return TRUE;
    // wparam is the window under the cursor; DWLP_MSGRESULT TRUE marks the message as handled, so
    // the hand cursor is not replaced.
    case WM_SETCURSOR: {
      HWND under = reinterpret_cast<HWND>(wparam);
      if (under && (under == ::GetDlgItem(hwnd, kMailId) || under == ::GetDlgItem(hwnd, kWebId))) {
        SetCursor(hand_);
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return DefWindowProcA(hwnd, message, wparam, lparam);
    }
    // Every command returns TRUE; ShellExecuteA's result is not checked, so a target that fails to
    // open is passed over.
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          Close();
          break;
        case kMailId:
          ShellExecuteA(hwnd, "open", MailTarget(), nullptr, nullptr, SW_SHOWNORMAL);
          break;
        case kWebId:
          ShellExecuteA(hwnd, "open", WebTarget(), nullptr, nullptr, SW_SHOWNORMAL);
          break;
        default:
          break;
      }
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      // The links draw blue in the link font on the dialog's face (placed at WM_INITDIALOG).
      HWND control = reinterpret_cast<HWND>(lparam);
      HDC dc = reinterpret_cast<HDC>(wparam);
      if (!control || (control != ::GetDlgItem(hwnd, kMailId) && control != ::GetDlgItem(hwnd, kWebId)))
        return DefWindowProcA(hwnd, message, wparam, lparam);
      if (link_font_) SelectObject(dc, link_font_);
      // A COLORREF is 0x00BBGGRR, so this is pure blue; the transparent mode and null brush leave
      // the dialog face showing behind the text.
      SetTextColor(dc, 0x00FF0000);
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    default:
      return FALSE;
  }
}
