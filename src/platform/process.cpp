#include "platform/process.h"

// windows.h first: the other system headers rely on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "core/path.h"
#include "core/string.h"
#include "platform/file_system.h"
#include "platform/message_pump.h"

namespace {

// The waits of a responsive run: a short look at the process, then the
// message queue, then a pause, so the windows are served about 13 times a second.
constexpr DWORD kResponsivePollMs = 1;
constexpr DWORD kResponsivePauseMs = 75;

}  // namespace

uint32_t RunCommandLine(const char* commandLine, uint32_t options, const char* workingDirectory) {
    if (!commandLine || !*commandLine) return kRunFailed;

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (options & RunHidden) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }

    // The system may write into the command line it is given, so it gets a copy.
    String line(commandLine);
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    if (!CreateProcessA(nullptr, line.Data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, workingDirectory, &startup, &process)) {
        return kRunFailed;
    }

    uint32_t result = kRunNotWaited;
    if (options & WaitForExit) {
        if (options & KeepResponsive) {
            // A quit request seen by the pump does not end the wait: the
            // child is always waited for.
            while (WaitForSingleObject(process.hProcess, kResponsivePollMs) == WAIT_TIMEOUT) {
                PumpMessages();
                Sleep(kResponsivePauseMs);
            }
        } else {
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        DWORD exitCode = 0;
        if (GetExitCodeProcess(process.hProcess, &exitCode)) result = exitCode;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

bool OpenWithShell(const char* file, const char* parameters, const char* directory,
                   const char* verb) {
    if (!file || !*file) {
        SetInvalidParameter();
        return false;
    }
    ClearLastError();
    HINSTANCE answer = ShellExecuteA(nullptr, verb, file, parameters, directory, SW_SHOW);
    // Values up to 32 are the shell's error numbers.
    if (reinterpret_cast<INT_PTR>(answer) > 32) {
        ClearLastError();
        return true;
    }
    return false;
}

bool OpenBesideInstaller(const char* file) {
    String module;
    String directory;
    if (GetModulePath(module)) directory = DirectoryPart(module);
    return OpenWithShell(file, nullptr, directory.IsEmpty() ? nullptr : directory.CStr(), nullptr);
}

void SetLastErrorCode(uint32_t code) {
    SetLastError(code);
}

void ClearLastError() {
    SetLastError(0);
}

void SetInvalidParameter() {
    SetLastError(ERROR_INVALID_PARAMETER);
}
