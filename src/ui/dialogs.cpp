#include "ui/dialogs.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstdarg>
#include <cstring>

#include "core/background_rules.h"
#include "core/path.h"
#include "core/settings_flags.h"
#include "platform/file_system.h"
#include "platform/message_pump.h"
#include "platform/system_library.h"
#include "run/context.h"
#include "run/exit_path.h"
#include "run/string_table.h"
#include "ui/background.h"

namespace {

// Control identifiers of the templates in ui/dialogs.rc.
constexpr int kIdAccept = 1001;
constexpr int kIdDecline = 1003;
constexpr int kIdPageText = 1005;
constexpr int kIdFrame = 1007;
constexpr int kIdLabel = 1009;
constexpr int kIdStatus = 1011;
constexpr int kIdBrowse = 1013;
constexpr int kIdDirectory = 1015;
constexpr int kIdLanguages = 1017;
constexpr int kIdPassword = 1019;

constexpr int kDirectoryLimit = 259;
constexpr int kPasswordLimit = 64;

HINSTANCE Resources() { return GetModuleHandleA(nullptr); }

void SetText(HWND dialog, int id, int stringNumber) {
    SetDlgItemTextA(dialog, id, GetStringText(stringNumber));
}

String ControlText(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    String text;
    int length = control ? GetWindowTextLengthA(control) : 0;
    if (length <= 0) return text;
    text.SetLength(length);
    int got = GetWindowTextA(control, text.Data(), length + 1);
    text.SetLength(got > 0 ? got : 0);
    return text;
}

// A button's command: its own identifier, clicked (also by the Enter key).
bool Clicked(WPARAM wParam, int id) { return LOWORD(wParam) == id && HIWORD(wParam) == BN_CLICKED; }

template <typename T>
T* DialogData(HWND dialog) {
    return reinterpret_cast<T*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// --- Language -----------------------------------------------------------------------------

// The texts that follow the language: the background title (unless the
// settings keep it while choosing) and the two buttons.
void RefreshLanguageTexts(HWND dialog) {
    if (!(Context().Flags2 & kFlag2KeepTitleInLanguageDialog)) {
        Context().DisplayTitle = GetString(0);
        Look().Title = Context().DisplayTitle;
    }
    SetText(dialog, kIdAccept, 48);
    SetText(dialog, kIdDecline, 49);
    RepaintBackground();
}

// The user's language, else English, else the first entry, by the list's
// own prefix matching (letter case ignored).
int32_t PreselectedLanguage(HWND list) {
    char locale[256] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLANGUAGE, locale, 255);
    String name = BareLanguageName(locale);
    LRESULT index = LB_ERR;
    if (!name.IsEmpty()) {
        index = SendMessageA(list, LB_FINDSTRING, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(name.CStr()));
    }
    if (index == LB_ERR) {
        index = SendMessageA(list, LB_FINDSTRING, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>("English"));
    }
    return index == LB_ERR ? 0 : static_cast<int32_t>(index);
}

INT_PTR CALLBACK LanguageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    StringTable& table = Strings();
    if (message == WM_INITDIALOG) {
        CentreOnScreen(dialog);
        HWND list = GetDlgItem(dialog, kIdLanguages);
        for (int32_t i = 0; i < table.LanguageCount(); ++i) {
            String name = table.LanguageName(i);
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.CStr()));
        }
        int32_t selected = PreselectedLanguage(list);
        SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
        table.SetCurrentLanguage(selected);
        RefreshLanguageTexts(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    const int32_t selected = static_cast<int32_t>(
        SendDlgItemMessageA(dialog, kIdLanguages, LB_GETCURSEL, 0, 0));
    if (id == kIdLanguages && code == LBN_SELCHANGE) {
        // The title behind the dialog follows the selection.
        if (selected >= 0 && selected < table.LanguageCount()) {
            table.SetCurrentLanguage(selected);
            RefreshLanguageTexts(dialog);
        }
        return TRUE;
    }
    if ((id == kIdLanguages && code == LBN_DBLCLK) || Clicked(wParam, kIdAccept)) {
        int32_t chosen = selected;
        if (chosen >= table.LanguageCount()) chosen = table.LanguageCount() - 1;
        if (chosen < 0) chosen = 0;
        table.SetCurrentLanguage(chosen);
        EndDialog(dialog, kDialogAccept);
        return TRUE;
    }
    if (Clicked(wParam, kIdDecline)) {
        EndDialog(dialog, kDialogDecline);
        return TRUE;
    }
    return FALSE;
}

// --- Directory --------------------------------------------------------------------------------

INT_PTR CALLBACK DirectoryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        CentreOnScreen(dialog);
        SetWindowTextA(dialog, GetStringText(24));
        SetText(dialog, kIdLabel, 11);
        SetText(dialog, kIdAccept, 48);
        SetText(dialog, kIdDecline, 49);
        SetText(dialog, kIdBrowse, 52);
        SetDlgItemTextA(dialog, kIdDirectory, reinterpret_cast<String*>(lParam)->CStr());
        SendDlgItemMessageA(dialog, kIdDirectory, EM_LIMITTEXT, kDirectoryLimit, 0);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (Clicked(wParam, kIdAccept)) {
        // As typed: the directory loop checks it.
        *DialogData<String>(dialog) = ControlText(dialog, kIdDirectory);
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (Clicked(wParam, kIdDecline)) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    if (Clicked(wParam, kIdBrowse)) {
        String path = ControlText(dialog, kIdDirectory);
        if (BrowseForFolder(dialog, path)) SetDlgItemTextA(dialog, kIdDirectory, path.CStr());
        return TRUE;
    }
    return FALSE;
}

// The folder the browser opens on: `path` when it is an existing folder,
// else its nearest existing parent (the proposed folder usually does not
// exist yet); empty when no part of it exists.
String NearestExistingFolder(const String& path) {
    String folder = path;
    folder.Trim();
    while (!folder.IsEmpty()) {
        while (folder.Length() > 3 && folder.EndsWith('\\')) folder.DropTrailing('\\');
        if (DirectoryExists(folder.CStr())) return folder;
        int32_t cut = folder.Length() - 1;
        while (cut >= 0 && folder.At(cut) != '\\') --cut;
        // No parent: no backslash, a drive root that is missing, or the
        // server part of a network path.
        if (cut <= 1 || cut == folder.Length() - 1) break;
        // "C:\x" goes on to "C:\".
        folder.SetLength(cut == 2 && folder.At(1) == ':' ? 3 : cut);
    }
    return String();
}

int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM startPath) {
    if (message == BFFM_INITIALIZED) {
        CentreOnScreen(window);
        SendMessageA(window, BFFM_SETSELECTIONA, TRUE, startPath);
    }
    return 0;
}

// --- Password ---------------------------------------------------------------------------------

// The typed text against the password: same length, same bytes. The copy
// of the typed text is wiped before returning.
bool PasswordMatches(HWND dialog) {
    const String& password = *DialogData<const String>(dialog);
    char typed[kPasswordLimit + 2];
    int length = GetDlgItemTextA(dialog, kIdPassword, typed, sizeof typed);
    bool same = length == password.Length() &&
                (length == 0 || memcmp(typed, password.CStr(), static_cast<size_t>(length)) == 0);
    SecureZeroMemory(typed, sizeof typed);
    return same;
}

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        CentreOnScreen(dialog);
        SetWindowTextA(dialog, GetStringText(75));
        SetText(dialog, kIdLabel, 76);
        SetText(dialog, kIdDecline, 49);
        EnableWindow(GetDlgItem(dialog, kIdAccept), FALSE);
        SendDlgItemMessageA(dialog, kIdPassword, EM_LIMITTEXT, kPasswordLimit, 0);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (LOWORD(wParam) == kIdPassword && HIWORD(wParam) == EN_CHANGE) {
        EnableWindow(GetDlgItem(dialog, kIdAccept), PasswordMatches(dialog));
        return TRUE;
    }
    // OK counts only while the text matches, however the command arrives.
    if (Clicked(wParam, kIdAccept)) {
        if (PasswordMatches(dialog)) EndDialog(dialog, 1);
        return TRUE;
    }
    if (Clicked(wParam, kIdDecline)) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

// --- License and readme pages -------------------------------------------------------------------

struct PageTexts {
    int Caption;
    int Label;
    int Accept;
    int Decline;
    const String* Text;
};

INT_PTR CALLBACK PageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const PageTexts& page = *reinterpret_cast<const PageTexts*>(lParam);
        CentreOnScreen(dialog);
        SetWindowTextA(dialog, GetStringText(page.Caption));
        SetText(dialog, kIdLabel, page.Label);
        SetText(dialog, kIdAccept, page.Accept);
        SetText(dialog, kIdDecline, page.Decline);
        SetDlgItemTextA(dialog, kIdPageText, page.Text->CStr());
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (Clicked(wParam, kIdAccept) || Clicked(wParam, kIdDecline)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

int ShowPage(const char* templateName, const PageTexts& page) {
    INT_PTR result = DialogBoxParamA(Resources(), templateName, Windows().BackgroundWindow,
                                     PageProc, reinterpret_cast<LPARAM>(&page));
    return result == kDialogAccept ? kDialogAccept : kDialogDecline;
}

// --- Progress ------------------------------------------------------------------------------------

bool CancelAllowed() { return !(Context().Flags & kFlagNoCancel); }

INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const InstallContext& context = Context();
    if (message == WM_INITDIALOG) {
        Windows().ProgressDialog = dialog;
        PlaceByPositionCode(dialog, context.ProgressPosition);
        // The bar covers the black frame, one pixel beyond it on every side.
        WINDOWPLACEMENT frame = {};
        frame.length = sizeof frame;
        GetWindowPlacement(GetDlgItem(dialog, kIdFrame), &frame);
        const RECT& r = frame.rcNormalPosition;
        Windows().ProgressBar = CreateWindowExA(
            0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, r.left - 1, r.top - 1,
            r.right - r.left + 3, r.bottom - r.top + 3, dialog, nullptr, Resources(), nullptr);
        SetText(dialog, kIdDecline, 49);
        EnableWindow(GetDlgItem(dialog, kIdDecline), !context.UninstallMode && CancelAllowed());
        SetWindowTextA(dialog, GetStringText(context.UninstallMode ? 55 : 54));
        SetText(dialog, kIdLabel, context.UninstallMode ? 71 : 39);
        return TRUE;
    }
    if (message == WM_CLOSE) {
        // A close (the system menu, Alt+F4) never takes the dialog away: it
        // asks to stop, which the pump answers with the cancel question.
        RequestStop();
        return TRUE;
    }
    if (message == WM_COMMAND && Clicked(wParam, kIdDecline) && lParam != 0) {
        // A disabled Cancel (uninstall mode) stays without effect even when
        // its command is sent to the dialog.
        if (CancelAllowed() && IsWindowEnabled(reinterpret_cast<HWND>(lParam))) ConfirmCancel();
        return TRUE;
    }
    return FALSE;
}

// The status line and the run's messages. Setting and painting the line
// and reading the messages cost more than placing a small file: while lines
// follow each other quickly, that happens at most this often. A line held
// back is shown when a timer of the dialog falls due, so the dialog always
// ends with the last line.
constexpr DWORD kStatusInterval = 100;  // milliseconds
constexpr UINT_PTR kHeldStatusTimer = 0x5653;
bool g_statusShown = false;
DWORD g_lastStatus = 0;
String g_heldStatus;
bool g_statusHeld = false;
HWND g_heldStatusDialog = nullptr;  // the dialog whose timer is armed

// Whether `text` fits the status control, drawn as its static draws it.
bool FitsStatus(HDC dc, const RECT& area, const String& text) {
    RECT r = {0, 0, area.right, 0};
    DrawTextA(dc, text.CStr(), text.Length(), &r,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    return r.bottom <= area.bottom && r.right <= area.right;
}

// A status line that would be cut off in the control loses as few
// characters from the middle of its path's folders as make it fit, so that
// the file name always shows.
String FittedStatus(HWND control, const String& text) {
    const int32_t most = ElidablePathLength(text);
    if (!control || most == 0) return text;
    RECT area;
    GetClientRect(control, &area);
    HDC dc = GetDC(control);
    if (!dc) return text;
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    String fitted = text;
    if (!FitsStatus(dc, area, text)) {
        // The fewest characters removed that fit, by halving; all of the
        // folders when even that is too long.
        int32_t low = 1, high = most;
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            if (FitsStatus(dc, area, ElidePathMiddle(text, middle))) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        fitted = ElidePathMiddle(text, low);
    }
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return fitted;
}

void ShowStatusText(HWND dialog, const String& text) {
    SetDlgItemTextA(dialog, kIdStatus, FittedStatus(GetDlgItem(dialog, kIdStatus), text).CStr());
    UpdateWindow(dialog);
}

void CALLBACK ShowHeldStatus(HWND dialog, UINT, UINT_PTR timer, DWORD) {
    KillTimer(dialog, timer);
    g_heldStatusDialog = nullptr;
    if (!g_statusHeld || dialog != Windows().ProgressDialog) return;
    g_statusHeld = false;
    g_lastStatus = GetTickCount();
    ShowStatusText(dialog, g_heldStatus);
}

// --- Questions -----------------------------------------------------------------------------

// The answer that changes least, for a question no one can be asked.
int AnswerWithoutAsking(const String& text, const String& caption, unsigned type) {
    const unsigned buttons = type & MB_TYPEMASK;
    int answer = IDOK;
    const char* name = "OK";
    if (buttons == MB_YESNO) {
        answer = IDNO;
        name = "No";
    } else if (buttons == MB_OKCANCEL || buttons == MB_YESNOCANCEL ||
               buttons == MB_RETRYCANCEL) {
        answer = IDCANCEL;
        name = "Cancel";
    }
    NoteUnshown(caption.CStr(), text.CStr(), name);
    return answer;
}

}  // namespace

int ChooseLanguage() {
    INT_PTR result = DialogBoxParamA(Resources(), "LanguageDlg", Windows().BackgroundWindow,
                                     LanguageProc, 0);
    return result == kDialogAccept ? kDialogAccept : kDialogDecline;
}

bool ChooseDirectory(String& directory) {
    INT_PTR result = DialogBoxParamA(Resources(), "ChooseDirDlg", Windows().BackgroundWindow,
                                     DirectoryProc, reinterpret_cast<LPARAM>(&directory));
    // A dialog that cannot be shown counts as OK on the unchanged directory.
    return result != 0;
}

bool BrowseForFolder(HWND owner, String& path) {
    LPITEMIDLIST root = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(owner, CSIDL_DRIVES, &root)) || !root) return false;
    char display[MAX_PATH] = {};
    String title = GetString(11);
    String start = NearestExistingFolder(path);
    BROWSEINFOA info = {};
    info.hwndOwner = owner;
    info.pidlRoot = root;
    info.pszDisplayName = display;
    info.lpszTitle = title.CStr();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(start.CStr());
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    bool found = false;
    if (chosen) {
        char folder[MAX_PATH + 1] = {};
        if (SHGetPathFromIDListA(chosen, folder) && folder[0]) {
            path = folder;
            found = true;
        }
    }
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator) {
        if (chosen) allocator->Free(chosen);
        allocator->Free(root);
        allocator->Release();
    }
    return found;
}

bool AskPassword(const String& password) {
    if (password.IsEmpty()) return true;
    INT_PTR result = DialogBoxParamA(Resources(), "EnterPassword", Windows().BackgroundWindow,
                                     PasswordProc, reinterpret_cast<LPARAM>(&password));
    return result == 1;
}

int ShowLicensePage(const String& text) { return ShowPage("LicenseDlg", {44, 47, 45, 46, &text}); }

int ShowReadmePage(const String& text) { return ShowPage("ReadmeDlg", {50, 51, 48, 49, &text}); }

void OpenProgressDialog() {
    // The bar's window class comes from the common controls, which register
    // it only when asked.
    // comctl32 is bound at run time from the system directory (the
    // manifest's version 6 comes from the system's side-by-side store).
    using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    static auto initControls =
        reinterpret_cast<InitFunction>(SystemFunction("comctl32.dll", "InitCommonControlsEx"));
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    if (initControls) initControls(&controls);
    HWND dialog = CreateDialogParamA(Resources(), "ProgressDlg", Windows().BackgroundWindow,
                                     ProgressProc, 0);
    Windows().ProgressDialog = dialog;
    if (!dialog) Windows().ProgressBar = nullptr;
}

bool SetStatus(const char* format, ...) {
    DWORD now = GetTickCount();
    bool due = !g_statusShown || now - g_lastStatus >= kStatusInterval;
    HWND dialog = Windows().ProgressDialog;
    if (dialog) {
        String text;
        va_list args;
        va_start(args, format);
        text.AppendFormattedV(format, args);
        va_end(args);
        if (due) {
            g_statusHeld = false;
            ShowStatusText(dialog, text);
        } else {
            g_heldStatus = static_cast<String&&>(text);
            g_statusHeld = true;
            if (g_heldStatusDialog != dialog &&
                SetTimer(dialog, kHeldStatusTimer, kStatusInterval - (now - g_lastStatus),
                         ShowHeldStatus)) {
                g_heldStatusDialog = dialog;
            }
        }
    }
    if (!due) return false;
    g_statusShown = true;
    g_lastStatus = now;
    return PumpMessages();
}

bool ShowPhase(int number) {
    MarkPhaseStart();
    return SetStatus("%s", GetStringText(number));
}

bool ShowPhaseProgress(int number, int position) {
    // A bar still waiting for its paint (the first step of a new dialog)
    // is left out of the status line's repaint when its position is about
    // to change: a themed bar is expensive to draw, and painting it at the
    // old position only to paint it again at once doubles that cost. It is
    // painted as soon as the position has been set, and at the latest before
    // this returns.
    HWND bar = Windows().ProgressBar;
    const LRESULT before = bar ? SendMessageA(bar, PBM_GETPOS, 0, 0) : 0;
    const bool deferBar = bar && before != position && GetUpdateRect(bar, nullptr, FALSE);
    if (deferBar) ValidateRect(bar, nullptr);
    // A stop request seen while the status was shown is not lost.
    bool stop = ShowPhase(number);
    stop = SetProgress(position) || stop;
    if (deferBar && bar == Windows().ProgressBar) {
        // The position still waits in the queue: the bar is drawn as it is.
        if (SendMessageA(bar, PBM_GETPOS, 0, 0) == before) InvalidateRect(bar, nullptr, TRUE);
        UpdateWindow(bar);
    }
    return stop;
}

void CentreOnScreen(HWND window) {
    RECT r;
    if (!GetWindowRect(window, &r)) return;
    WindowPlacement p = CentredOnScreen(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                        r.right - r.left, r.bottom - r.top);
    MoveWindow(window, p.X, p.Y, p.Width, p.Height, TRUE);
}

void PlaceByPositionCode(HWND window, uint32_t code) {
    RECT r;
    if (!GetWindowRect(window, &r)) return;
    WindowPlacement p;
    if (!PlacementForCode(code, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                          r.right - r.left, r.bottom - r.top, p)) {
        return;
    }
    MoveWindow(window, p.X, p.Y, p.Width, p.Height, TRUE);
}

int AskQuestion(const String& text, const String& caption, unsigned type) {
    if (!BoxesAllowed()) return AnswerWithoutAsking(text, caption, type);
    return MessageBoxA(MessageBoxOwner(), text.CStr(), caption.CStr(), type);
}

int AskQuestionOverBackground(const String& text, const String& caption, unsigned type) {
    if (!BoxesAllowed()) return AnswerWithoutAsking(text, caption, type);
    return MessageBoxA(Windows().BackgroundWindow, text.CStr(), caption.CStr(), type);
}
