// The process-wide services every part of the stub uses to end the program or
// keep the user interface alive: the one exit path with the run's outcome,
// the fatal, usage and error boxes and what automatic mode writes in their
// place, the cancel question, the progress bar's position and the phase
// wait. The message pump they use is platform/message_pump.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/fatal.h"
#include "core/run_outcome.h"
#include "core/string.h"

// Window handles of the run; null when there is no such window.
struct RunWindows {
    HWND BackgroundWindow = nullptr;
    HWND ProgressDialog = nullptr;
    HWND ProgressBar = nullptr;
};
RunWindows& Windows();

// The owner of every message box: the progress dialog, else the background window.
HWND MessageBoxOwner();

// The only way the process ends: the end handler sees the outcome first,
// then the windows go, OLE is uninitialized, the installer's own file is
// closed, and the process ends with the outcome's exit code
// (core/run_outcome.h).
[[noreturn]] void ExitInstaller(RunOutcome outcome);

// What the run does at its end before the windows go, called once by
// ExitInstaller with the outcome: the one place where a run that ends early
// settles what it leaves (its log). A fatal path taken inside the handler
// ends the process without calling it again.
using EndHandler = void (*)(RunOutcome outcome);
void SetEndHandler(EndHandler handler);

// The task-modal box captioned "FATAL ERROR" with `text` (noted instead
// when no boxes may be shown), then ExitInstaller(outcome). FatalError
// (core/fatal.h) is this with RunOutcome::Fatal.
[[noreturn]] void EndWithMessage(RunOutcome outcome, const char* text);

// The numbered "installation program is corrupt" message; never returns.
// Until MarkPlacementBegun the run ends as Damaged (the archive is found
// damaged before anything was placed), afterwards as Fatal.
[[noreturn]] void ArchiveCorrupt(int code);
// The installation has loaded and checked its payload and starts to change
// the system with it.
void MarkPlacementBegun();

// Fatal: the message, then the usage text; the run ends as BadCommandLine.
[[noreturn]] void ShowUsage(const char* message);
// The usage text as shown, for a running program named `programName`.
String UsageText(const char* message, const char* programName);

// Whether the run may show boxes: always in an interactive run, and in an
// automatic one only when its project asks for its messages there (Flags2
// 0x8). A run in automatic mode otherwise never waits for a person: what
// would be shown is noted (NoteUnshown) and questions take their automatic
// answer.
bool BoxesAllowed();
// A box that is not shown: its caption, its text and, for a question, the
// answer taken in the person's place go to the debugger output at once and
// are kept for the install log.
void NoteUnshown(const char* caption, const char* text, const char* answer = nullptr);
// Everything NoteUnshown kept, entry after entry; empty when nothing was
// held back.
const String& UnshownMessages();

// Non-fatal error box, captioned with string 21 (or "Error"); noted instead
// when no boxes may be shown.
void ShowError(const char* text);
// Formats first, then ShowError.
void ShowErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether the run can still be cancelled: a request to stop (a close of the
// background window or of the progress dialog, a quit message) is the
// cancel question while it can, and is ignored while it cannot. Off until
// the installation turns it on; the uninstaller never does.
void SetCancellable(bool cancellable);
bool Cancellable();
// The cancel question (string 28, caption 20, Yes and No): Yes ends the run
// as cancelled; it returns only on No. A run that shows no boxes takes Yes.
void ConfirmCancel();
// The answer to a request to stop, for the message pump (SetStopHandler):
// ConfirmCancel while the run is cancellable, nothing otherwise.
void AnswerStopRequest();

void MarkPhaseStart();
// Keeps a phase on screen for at least `milliseconds`; nothing in automatic mode.
void WaitPhase(uint32_t milliseconds);
void ShowWaitCursor();
void ClearCursor();
void CloseProgressDialog();
// Posts the bar's position (a percentage), then pumps; true when a request
// to stop is still standing (the pump's result).
bool SetProgress(int position);

// Test seam: a program that must not show boxes (the Windows tests) routes
// fatal texts to this hook, which must not return.
using FatalHook = void (*)(const char* text);
void SetFatalHook(FatalHook hook);
