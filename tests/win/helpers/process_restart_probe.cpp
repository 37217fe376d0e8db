// Asks for a restart through RestartComputer and records what reaches it,
// one line at a time, in the file named on the command line:
//   desktop NAME                the desktop it runs on
//   restart N                   RestartComputer's answer (1 accepted)
//   WM_QUERYENDSESSION          seen by its watcher window, which refuses
//   WM_ENDSESSION N             the session end that followed (0: cancelled)
//   session-end EXIT            exit code of the session-end program it started
//   shutdown-privilege N        whether SeShutdownPrivilege is still enabled
//
// Safety: it asks only under Wine, where the request starts a session-end
// program inside the prefix instead of restarting the machine, and only on
// the desktop named on its command line, so that the session end reaches its
// own windows and no one else's. Its watcher refuses the session end, which
// stops the session-end program before it carries out pending renames or
// start-up items. It then waits until that program has ended.
//
// Usage: process_restart_probe RECORD-FILE DESKTOP-NAME
// Exit codes: 0 done, 2 usage, 3 not Wine, 4 not on DESKTOP-NAME, 5 no window,
// 6 a fatal error of the code under test.
// windows.h first: the other system headers rely on it.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <cstdio>
#include <cstring>

#include "platform/security.h"
#include "run/exit_path.h"

namespace {

const char* g_record = nullptr;
bool g_endSession = false;

void Record(const char* line) {
    HANDLE file = CreateFileA(g_record, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
    WriteFile(file, "\r\n", 2, &written, nullptr);
    CloseHandle(file);
}

LRESULT CALLBACK WatcherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    char line[64];
    switch (message) {
        case WM_QUERYENDSESSION:
            Record("WM_QUERYENDSESSION");
            return FALSE;  // refused: the session does not end
        case WM_ENDSESSION:
            std::snprintf(line, sizeof line, "WM_ENDSESSION %u", static_cast<unsigned>(wParam));
            Record(line);
            g_endSession = true;
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

// A fatal path ends the probe with a line on the console, never with a box.
[[noreturn]] void FatalToConsole(const char* text) {
    std::fprintf(stderr, "process_restart_probe: %s\n", text ? text : "");
    ExitProcess(6);
}

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool ShutdownPrivilegeEnabled() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    LUID shutdown;
    bool enabled = false;
    unsigned char buffer[4096];
    DWORD length = 0;
    if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &shutdown) &&
        GetTokenInformation(token, TokenPrivileges, buffer, sizeof buffer, &length)) {
        const TOKEN_PRIVILEGES* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer);
        for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& p = privileges->Privileges[i];
            if (p.Luid.LowPart == shutdown.LowPart && p.Luid.HighPart == shutdown.HighPart) {
                enabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
            }
        }
    }
    CloseHandle(token);
    return enabled;
}

// The session-end program the restart request started as a child of this
// process (the desktop's own program is a child too, started with the first
// window).
HANDLE FindSessionEndProgram() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE found = nullptr;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more && !found;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() &&
            lstrcmpiA(entry.szExeFile, "wineboot.exe") == 0) {
            found =
                OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return found;
}

// Serves the watcher window until `process` ends (or, without one, until
// the session end was seen) or the time is up.
void PumpUntil(HANDLE process, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) return;
        if (!process && g_endSession) return;
        DWORD wait = MsgWaitForMultipleObjects(process ? 1 : 0, &process, FALSE,
                                               timeoutMs - elapsed, QS_ALLINPUT);
        if (process && wait == WAIT_OBJECT_0) return;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    SetFatalHook(FatalToConsole);
    g_record = argv[1];
    if (!UnderWine()) {
        Record("refused: not running under Wine");
        return 3;
    }

    char desktop[256] = {};
    DWORD needed = 0;
    GetUserObjectInformationA(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, desktop,
                              sizeof desktop - 1, &needed);
    char line[320];
    std::snprintf(line, sizeof line, "desktop %s", desktop);
    Record(line);
    if (std::strcmp(desktop, argv[2]) != 0) return 4;

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WatcherProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "VeltRestartProbe";
    RegisterClassA(&windowClass);
    // Hidden: the session end reaches every top-level window, shown or not.
    HWND watcher = CreateWindowA("VeltRestartProbe", "restart probe", WS_OVERLAPPED, 0, 0, 100, 100,
                                 nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!watcher) return 5;

    bool accepted = RestartComputer();
    std::snprintf(line, sizeof line, "restart %d", accepted ? 1 : 0);
    Record(line);

    HANDLE sessionEnd = accepted ? FindSessionEndProgram() : nullptr;
    PumpUntil(sessionEnd, 30000);
    if (sessionEnd) {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(sessionEnd, &code);
        std::snprintf(line, sizeof line, "session-end %lu", code);
        Record(line);
        CloseHandle(sessionEnd);
    }
    std::snprintf(line, sizeof line, "shutdown-privilege %d", ShutdownPrivilegeEnabled() ? 1 : 0);
    Record(line);
    DestroyWindow(watcher);
    return 0;
}
