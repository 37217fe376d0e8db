// A run of a program under a debugger of the test process, which collects
// what the run writes to the debugger output (OutputDebugString): where an
// automatic run says what it did not show when there is no log to say it in.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace e2e {

// Starts `application` with `commandLine` as the debuggee of this thread,
// expects it to end by itself within `timeoutMs` with `exitCode` (a box or
// dialog would keep it past the deadline: it is then killed and the failure
// shows the screen), and gives everything it wrote to the debugger output.
testing::AssertionResult ExpectEndWithDebugOutput(const std::string& application,
                                                  const std::string& commandLine, DWORD exitCode,
                                                  std::string* output, DWORD timeoutMs = 30000);

// The entry a run without boxes writes to the debugger output (and to its
// install log) in place of a box captioned `caption` with `text`; for a
// question, with the answer it took.
std::string UnshownEntry(const std::string& caption, const std::string& text,
                         const std::string& answer = "");

// An automatic run that meets a fatal message: it ends with `exitCode`
// without a box, and its debugger output holds the message box's entry.
testing::AssertionResult ExpectFatalWithoutBox(const std::string& application,
                                               const std::string& commandLine,
                                               const std::string& text, DWORD exitCode,
                                               DWORD timeoutMs = 30000);

}  // namespace e2e
