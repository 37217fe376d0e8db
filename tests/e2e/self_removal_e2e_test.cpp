// The uninstaller's self-removal script run by the command interpreter while
// another process holds the uninstaller open: it waits between tries,
// removes everything once the holder lets go, and gives up in bounded time,
// deleting itself either way.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/uninstall_rules.h"
#include "e2e/scratch.h"

namespace {

using e2e::Exists;
using e2e::FileHolder;
using e2e::ScratchDirectory;

// An installation directory with an uninstall subdirectory holding the
// program, and the script beside it in a directory of its own.
struct RemovalStage {
    ScratchDirectory install{"selfrm-install"};
    ScratchDirectory scripts{"selfrm-scripts"};
    std::string uninstall = install.File("Uninst");
    std::string program = uninstall + "\\unins.exe";
    std::string script = scripts.File("remove.bat");

    testing::AssertionResult Write(uint32_t tries) {
        if (!install.Create() || !scripts.Create() ||
            !CreateDirectoryA(uninstall.c_str(), nullptr) || !e2e::WriteText(program, "MZ")) {
            return testing::AssertionFailure() << "the stage cannot be made";
        }
        const String text = SelfRemovalScript(program.c_str(), "Uninst", uninstall.c_str(),
                                              install.Path().c_str(), script.c_str(), tries);
        if (!e2e::WriteText(script, text.CStr())) {
            return testing::AssertionFailure() << "the script cannot be written";
        }
        return testing::AssertionSuccess();
    }
};

// Runs the script as the uninstaller starts it, waits at most `timeoutMs`
// for its end and gives the time it took; a script still running then is
// ended and the result is a failure.
testing::AssertionResult RunScript(const std::string& script, DWORD timeoutMs, DWORD& tookMs,
                                   FileHolder* releaseAfter = nullptr, DWORD releaseMs = 0) {
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string interpreter = std::string(system) + "\\cmd.exe";
    std::string commandLine =
        "\"" + interpreter + "\" /c \"\"" + script + "\"\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    const DWORD start = GetTickCount();
    if (!CreateProcessA(interpreter.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
        return testing::AssertionFailure() << "cmd.exe does not start: " << GetLastError();
    }
    CloseHandle(info.hThread);
    DWORD waited = WAIT_TIMEOUT;
    if (releaseAfter) {
        waited = WaitForSingleObject(info.hProcess, releaseMs);
        releaseAfter->Release();
    }
    if (waited == WAIT_TIMEOUT) waited = WaitForSingleObject(info.hProcess, timeoutMs);
    tookMs = GetTickCount() - start;
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hProcess);
        return testing::AssertionFailure() << "the script still ran after " << tookMs << " ms";
    }
    CloseHandle(info.hProcess);
    return testing::AssertionSuccess();
}

TEST(SelfRemovalScript, WaitsForTheHolderThenRemovesTheProgramItsFoldersAndItself) {
    RemovalStage stage;
    ASSERT_TRUE(stage.Write(kSelfRemovalTries));
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(stage.program));
    DWORD took = 0;
    ASSERT_TRUE(RunScript(stage.script, 15000, took, &holder, 2500));
    EXPECT_GE(took, 2500u) << "the script ended while the program was held";
    EXPECT_FALSE(Exists(stage.program));
    EXPECT_FALSE(Exists(stage.uninstall));
    EXPECT_FALSE(Exists(stage.install.Path()));
    EXPECT_FALSE(Exists(stage.script));
}

// The bound of a real script is sixty tries a second apart (its text is
// checked on the host); a short bound shows the pauses and the giving up.
TEST(SelfRemovalScript, GivesUpAfterItsTriesPausingBetweenThemAndStillDeletesItself) {
    RemovalStage stage;
    ASSERT_TRUE(stage.Write(4));
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(stage.program));
    DWORD took = 0;
    ASSERT_TRUE(RunScript(stage.script, 20000, took));
    // Three pauses of a second between four tries.
    EXPECT_GE(took, 2500u);
    EXPECT_TRUE(Exists(stage.program));
    EXPECT_TRUE(Exists(stage.uninstall));
    EXPECT_FALSE(Exists(stage.script));
}

}  // namespace
