// The process-wide services every part of the stub uses to end the program or
// keep the user interface alive: the one exit path, the fatal, usage and
// error boxes, the progress bar's position and the phase wait. The message
// pump they use is platform/message_pump.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/fatal.h"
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

// The only way the process ends; always with exit code 1.
[[noreturn]] void ExitInstaller();

// The numbered "installation program is corrupt" message; never returns.
[[noreturn]] void ArchiveCorrupt(int code);

// Fatal: the message, then the usage text.
[[noreturn]] void ShowUsage(const char* message);
// The usage text as shown, for a running program named `programName`.
String UsageText(const char* message, const char* programName);

// Non-fatal error box, captioned with string 21 (or "Error").
void ShowError(const char* text);
// Formats first; silent in automatic mode unless Flags2 0x8 is set.
void ShowErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

void MarkPhaseStart();
// Keeps a phase on screen for at least `milliseconds`; nothing in automatic mode.
void WaitPhase(uint32_t milliseconds);
void ShowWaitCursor();
void ClearCursor();
void CloseProgressDialog();
// Posts the bar's position (a percentage), then pumps; true when asked to stop.
bool SetProgress(int position);

// Test seam: a program that must not show boxes (the Windows tests) routes
// fatal texts to this hook, which must not return.
using FatalHook = void (*)(const char* text);
void SetFatalHook(FatalHook hook);
