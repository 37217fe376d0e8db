#include "run/exit_path.h"

#include <commctrl.h>
#include <ole2.h>

#include <cstdarg>

#include "archive/corrupt.h"
#include "platform/message_pump.h"
#include "run/context.h"
#include "run/string_table.h"

namespace {

RunWindows g_windows;
DWORD g_phaseStart = 0;
FatalHook g_fatalHook = nullptr;
EndHandler g_endHandler = nullptr;
bool g_ending = false;
bool g_placementBegun = false;
bool g_cancellable = false;
String g_unshown;

constexpr uint32_t kFlags2ErrorsInAutomaticMode = 0x8;
constexpr UINT kProgressSetPos = 0x402;  // PBM_SETPOS

// Painting the progress bar and reading the run's messages cost more than
// placing a small file. While positions follow each other quickly, a new
// one goes to the bar at most this often and the messages are read as
// often; a position held back goes to the bar when a timer of the bar falls
// due, so the bar always ends at the last position.
constexpr DWORD kProgressInterval = 100;  // milliseconds
constexpr UINT_PTR kHeldPositionTimer = 0x5650;
HWND g_postedBar = nullptr;  // the bar of the last position posted
int g_postedPosition = 0;
DWORD g_lastPost = 0;
int g_heldPosition = 0;
HWND g_heldTimerBar = nullptr;  // the bar whose timer is armed
bool g_pumped = false;
DWORD g_lastPump = 0;

void PostPosition(HWND bar, int position, DWORD now) {
    PostMessageA(bar, kProgressSetPos, static_cast<WPARAM>(position), 0);
    g_postedBar = bar;
    g_postedPosition = position;
    g_heldPosition = position;
    g_lastPost = now;
}

void CALLBACK PostHeldPosition(HWND bar, UINT, UINT_PTR timer, DWORD) {
    KillTimer(bar, timer);
    g_heldTimerBar = nullptr;
    if (bar == g_windows.ProgressBar && g_postedBar == bar && g_heldPosition != g_postedPosition) {
        PostPosition(bar, g_heldPosition, GetTickCount());
    }
}

const char kFatalCaption[] = "FATAL ERROR";

const char kUsageFormat[] =
    "%s\r\n\r\nUsage:\r\n%s [/a] [/b1:\"commands\"] [/b2:\"commands\"] [/b3:\"commands\"] "
    "[/d:\"dir\"] [/n:\"name\"] [/u:\"name\"] [/r:\"program\"]\r\n\r\n"
    "/a                  \tAutomatic mode.\r\n"
    "/d:\"dir\"        \tOverride installation directory.\r\n"
    "/b1:\"commands\"\tAdd commands to the end of the Pre-Installation Batch.\r\n"
    "/b2:\"commands\"\tAdd commands to the end of the Post-Installation Batch.\r\n"
    "/b3:\"commands\"\tAdd commands to the end of the Installation-Exit Batch.\r\n"
    "/n:\"name\"\tOverride product name.\r\n"
    "/u:\"name\"\tUninstall product by name.\r\n"
    "/r:\"program\"\tRun the specified program after a successful installation.";

}  // namespace

RunWindows& Windows() { return g_windows; }

HWND MessageBoxOwner() {
    return g_windows.ProgressDialog ? g_windows.ProgressDialog : g_windows.BackgroundWindow;
}

void SetFatalHook(FatalHook hook) { g_fatalHook = hook; }

void SetEndHandler(EndHandler handler) { g_endHandler = handler; }

void ExitInstaller(RunOutcome outcome) {
    // Nothing asks to cancel any more: the run is ending.
    SetStopHandler(nullptr);
    g_cancellable = false;
    if (!g_ending) {
        g_ending = true;
        if (g_endHandler) g_endHandler(outcome);
    }
    if (g_windows.ProgressDialog) DestroyWindow(g_windows.ProgressDialog);
    if (g_windows.BackgroundWindow) {
        ShowWindow(g_windows.BackgroundWindow, SW_MINIMIZE);
        DestroyWindow(g_windows.BackgroundWindow);
    }
    g_windows = RunWindows();
    PumpMessages();
    OleUninitialize();
    InstallerFile().Close();
    ExitProcess(ExitCodeOf(outcome));
}

void EndWithMessage(RunOutcome outcome, const char* text) {
    if (g_fatalHook) g_fatalHook(text);
    // A fatal path met while one is reported (memory that ran out while the
    // message was noted) ends at once, without taking any more memory.
    static bool reporting = false;
    if (reporting) {
        OutputDebugStringA(text ? text : "");
        ExitInstaller(outcome);
    }
    reporting = true;
    if (BoxesAllowed()) {
        MessageBoxA(MessageBoxOwner(), text ? text : "", kFatalCaption,
                    MB_TASKMODAL | MB_ICONERROR);
    } else {
        NoteUnshown(kFatalCaption, text);
    }
    ExitInstaller(outcome);
}

void FatalError(const char* text) { EndWithMessage(RunOutcome::Fatal, text); }

void MarkPlacementBegun() { g_placementBegun = true; }

void ArchiveCorrupt(int code) {
    String text = GetString(13);
    String shown = String::Format(text.IsEmpty() ? kCorruptTextBuiltIn : text.CStr(), code);
    EndWithMessage(g_placementBegun ? RunOutcome::Fatal : RunOutcome::Damaged, shown.CStr());
}

String UsageText(const char* message, const char* programName) {
    return String::Format(kUsageFormat, message ? message : "", programName ? programName : "");
}

void ShowUsage(const char* message) {
    // The usage names the running program by its file name alone.
    char module[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(nullptr, module, MAX_PATH);
    module[n < MAX_PATH ? n : MAX_PATH] = 0;
    const char* name = module;
    for (const char* p = module; *p; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    }
    EndWithMessage(RunOutcome::BadCommandLine, UsageText(message, name).CStr());
}

bool BoxesAllowed() {
    const InstallContext& context = Context();
    return !context.AutomaticMode || (context.Flags2 & kFlags2ErrorsInAutomaticMode);
}

void NoteUnshown(const char* caption, const char* text, const char* answer) {
    String entry("Automatic mode, not shown: ");
    entry.Append(caption ? caption : "");
    entry.AppendLineBreak();
    entry.Append(text ? text : "");
    entry.AppendLineBreak();
    if (answer) {
        entry.Append("Answered without asking: ");
        entry.Append(answer);
        entry.AppendLineBreak();
    }
    entry.AppendLineBreak();
    OutputDebugStringA(entry.CStr());
    g_unshown.Append(entry);
}

const String& UnshownMessages() { return g_unshown; }

void ShowError(const char* text) {
    if (!text || !*text) return;
    String caption = GetString(21);
    if (caption.IsEmpty()) caption = "Error";
    if (!BoxesAllowed()) {
        NoteUnshown(caption.CStr(), text);
        return;
    }
    MessageBoxA(MessageBoxOwner(), text, caption.CStr(), MB_ICONERROR);
}

void ShowErrorFormat(const char* format, ...) {
    String text;
    va_list args;
    va_start(args, format);
    text.AppendFormattedV(format, args);
    va_end(args);
    ShowError(text.CStr());
}

void SetCancellable(bool cancellable) { g_cancellable = cancellable; }

bool Cancellable() { return g_cancellable; }

void ConfirmCancel() {
    if (!BoxesAllowed()) {
        NoteUnshown(GetStringText(20), GetStringText(28), "Yes");
        ExitInstaller(RunOutcome::Cancelled);
    }
    if (MessageBoxA(MessageBoxOwner(), GetStringText(28), GetStringText(20),
                    MB_YESNO | MB_ICONQUESTION) == IDYES) {
        ExitInstaller(RunOutcome::Cancelled);
    }
}

void AnswerStopRequest() {
    if (g_cancellable) ConfirmCancel();
}

void MarkPhaseStart() { g_phaseStart = GetTickCount(); }

void WaitPhase(uint32_t milliseconds) {
    if (Context().AutomaticMode) return;
    for (uint32_t i = 0; i < milliseconds; ++i) {
        if (PumpMessages()) return;
        // Elapsed time in 32-bit arithmetic; a negative difference is negated,
        // and one that stays negative (0x80000000) ends the wait.
        int32_t elapsed = static_cast<int32_t>(GetTickCount() - g_phaseStart);
        if (elapsed < 0) elapsed = static_cast<int32_t>(0u - static_cast<uint32_t>(elapsed));
        if (elapsed < 0 || static_cast<uint32_t>(elapsed) >= milliseconds) return;
        Sleep(50);
    }
}

void ShowWaitCursor() { SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514))); }
void ClearCursor() { SetCursor(nullptr); }

void CloseProgressDialog() {
    if (g_windows.ProgressDialog) DestroyWindow(g_windows.ProgressDialog);
    g_windows.ProgressDialog = nullptr;
    g_windows.ProgressBar = nullptr;
    g_postedBar = nullptr;
    g_heldTimerBar = nullptr;
}

bool SetProgress(int position) {
    HWND bar = g_windows.ProgressBar;
    DWORD now = GetTickCount();
    if (bar && (bar != g_postedBar || position != g_heldPosition)) {
        if (bar != g_postedBar || now - g_lastPost >= kProgressInterval) {
            PostPosition(bar, position, now);
        } else {
            g_heldPosition = position;
            if (g_heldTimerBar != bar && SetTimer(bar, kHeldPositionTimer,
                                                  kProgressInterval - (now - g_lastPost),
                                                  PostHeldPosition)) {
                g_heldTimerBar = bar;
            }
        }
    }
    // Messages not read now wait in the queue for the next pump.
    if (g_pumped && now - g_lastPump < kProgressInterval) return false;
    g_pumped = true;
    g_lastPump = now;
    return PumpMessages();
}
