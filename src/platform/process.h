// Starting other programs: command lines run and optionally waited for, files
// opened through the shell, and the last-error helpers the callers use to
// report what went wrong.
#pragma once

#include <cstdint>

// Options of RunCommandLine.
enum RunOptions : uint32_t {
    WaitForExit = 0x1,       // wait until the process ends and answer its exit code
    RunHidden = 0x10,        // start the window hidden (SW_HIDE)
    KeepResponsive = 0x100,  // while waiting, keep the program's windows alive
};

// Results of RunCommandLine besides an exit code.
constexpr uint32_t kRunNotWaited = 0x80000001;  // started, not waited for or no exit code
constexpr uint32_t kRunFailed = 0x80000000;     // empty command line or the start failed

// Starts `commandLine` with normal priority in `workingDirectory` (null: the
// current directory). Empty: kRunFailed without a system call. A failed
// start leaves the system's last error for the caller. With KeepResponsive
// the wait pumps the message queue every 75 ms; a quit request seen there
// does not end the wait.
uint32_t RunCommandLine(const char* commandLine, uint32_t options,
                        const char* workingDirectory = nullptr);

// ShellExecuteA without owner, shown normally; a null verb is the default
// verb. An empty file fails with last error 87. Success clears the last error.
bool OpenWithShell(const char* file, const char* parameters, const char* directory,
                   const char* verb);
// Opens `file` with the default verb and no parameters in the directory of
// the running program.
bool OpenBesideInstaller(const char* file);

void SetLastErrorCode(uint32_t code);
void ClearLastError();
// ERROR_INVALID_PARAMETER (87).
void SetInvalidParameter();
