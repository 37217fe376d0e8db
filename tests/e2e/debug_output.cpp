/*
 * Runs a program as the debuggee of the calling thread and judges the run by its exit code and by
 * the debug strings it sent. One loop takes each debug event, handles it and resumes the debuggee,
 * until the exit event arrives; strings are appended to the caller's output as they come. The
 * fatal-message check builds on that run and then searches the collected text for the entry that
 * stands in for a box.
 */
#include "e2e/debug_output.h"

#include <vector>

#include "e2e/robot/robot.h"

namespace e2e {

namespace {

// The text of one OUTPUT_DEBUG_STRING_EVENT, read from the debuggee.
std::string DebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
    // Wide strings are left out, so the collected text holds only what came through the ANSI call.
    if (info.fUnicode || info.nDebugStringLength == 0) return std::string();
    std::vector<char> text(info.nDebugStringLength);
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, info.lpDebugStringData, text.data(), text.size(), &read)) {
        return std::string();
    }
    // The reported length counts the terminating zero: "abc" arrives as 4 bytes and is cut to 3,
    // so that successive pieces join without zeros between them.
    std::string result(text.data(), read);
    while (!result.empty() && result.back() == '\0') result.pop_back();
    return result;
}

}  // namespace

testing::AssertionResult ExpectEndWithDebugOutput(const std::string& application,
                                                  const std::string& commandLine,
                                                  DWORD expectedExit, std::string* output,
                                                  DWORD timeoutMs) {
    output->clear();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string line = commandLine;
    // With a null application, Windows takes the program from the first token of the command line.
    // Child processes of the debuggee are not debugged, so their output is not collected.
    if (!CreateProcessA(application.empty() ? nullptr : application.c_str(), &line[0], nullptr,
                        nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup,
                        &process)) {
        return testing::AssertionFailure() << "cannot start " << robot::Quote(commandLine)
                                           << " under the debugger: error " << GetLastError();
    }
    CloseHandle(process.hThread);
    const DWORD start = GetTickCount();
    bool late = false;
    std::string screen;
    DWORD exitCode = 0;
    for (bool ended = false; !ended;) {
        DEBUG_EVENT event = {};
        // Waiting in slices of 100 ms lets the deadline be checked while the debuggee sits idle in
        // a dialog.
        if (!WaitForDebugEvent(&event, 100)) {
            // The unsigned difference survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10
            // is 32 ms.
            if (!late && GetTickCount() - start >= timeoutMs) {
                late = true;
                // The windows must be described before the kill, which destroys them. The loop
                // then goes on until the exit event of the killed process.
                screen = robot::DescribeWindows(process.dwProcessId);
                TerminateProcess(process.hProcess, 0xDEAD);
            }
            continue;
        }
        DWORD continuation = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                // The debugger owns this file handle; left open, it would keep the program file in
                // use after the run.
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                break;
            case OUTPUT_DEBUG_STRING_EVENT:
                *output += DebugString(process.hProcess, event.u.DebugString);
                break;
            case EXCEPTION_DEBUG_EVENT:
                // The loader's breakpoint goes on; any other exception is the
                // debuggee's own to handle.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                    continuation = DBG_EXCEPTION_NOT_HANDLED;
                }
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                exitCode = event.u.ExitProcess.dwExitCode;
                ended = true;
                break;
            default:
                break;
        }
        // The debuggee stays suspended until its event is continued; this includes the exit event,
        // without which the process would not finish ending.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
    }
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hProcess);
    // Tested before the exit code, because a killed run ends with 0xDEAD and would otherwise be
    // reported as a wrong exit code.
    if (late) {
        return testing::AssertionFailure()
               << "the run did not end within " << timeoutMs << " ms: " << robot::Quote(commandLine)
               << "\n"
               << screen << "debugger output so far: " << robot::Quote(*output);
    }
    if (exitCode != expectedExit) {
        return testing::AssertionFailure()
               << "exit code " << exitCode << ", expected " << expectedExit << ", for "
               << robot::Quote(commandLine) << "; debugger output: " << robot::Quote(*output);
    }
    return testing::AssertionSuccess();
}

std::string UnshownEntry(const std::string& caption, const std::string& text,
                         const std::string& answer) {
    // Without an answer, caption "A" and text "B" give "Automatic mode, not shown: A", "B" and an
    // empty line, each ended by CR LF.
    return "Automatic mode, not shown: " + caption + "\r\n" + text + "\r\n" +
           (answer.empty() ? "" : "Answered without asking: " + answer + "\r\n") + "\r\n";
}

testing::AssertionResult ExpectFatalWithoutBox(const std::string& application,
                                               const std::string& commandLine,
                                               const std::string& text, DWORD exitCode,
                                               DWORD timeoutMs) {
    std::string output;
    testing::AssertionResult ended =
        ExpectEndWithDebugOutput(application, commandLine, exitCode, &output, timeoutMs);
    if (!ended) return ended;
    const std::string entry = UnshownEntry("FATAL ERROR", text);
    // A substring search, so other debugger output may come before or after the entry.
    if (output.find(entry) == std::string::npos) {
        return testing::AssertionFailure() << "the debugger output " << robot::Quote(output)
                                           << " has no " << robot::Quote(entry);
    }
    return testing::AssertionSuccess();
}

}  // namespace e2e
