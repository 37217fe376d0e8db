// Small helpers the end-to-end tests share: the temporary and the test
// program's directories, a scratch directory, reading and writing whole text
// files, a program started with a temporary directory of its own, a file
// held open by this process or by another one, and the turn at the screen.
// Header-only, so that every test executable built from these sources can
// use it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/robot/robot.h"
#include "e2e/stub_run.h"
#include "win/mutex_turn.h"

namespace e2e {

// The system's temporary directory, with its closing backslash.
inline std::string TempDirectory() {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return temp;
}

// The directory of the running test program, without a closing backslash.
inline std::string ExecutableDirectory() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string own = path;
    return own.substr(0, own.find_last_of('\\'));
}

// A directory in the temporary directory, "velt-<tag>-<process id>", that
// does not exist at first and is removed with everything in it at the end.
class ScratchDirectory {
  public:
    explicit ScratchDirectory(const std::string& tag)
        : path_(TempDirectory() + "velt-" + tag + "-" + std::to_string(GetCurrentProcessId())) {
        RemoveTree(path_);
    }
    ~ScratchDirectory() { RemoveTree(path_); }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& Path() const { return path_; }
    // `name` (a relative path) inside the directory.
    std::string File(const std::string& name) const { return path_ + "\\" + name; }
    bool Create() const { return CreateDirectoryA(path_.c_str(), nullptr) != 0; }
    // Removes the directory with everything in it; Create makes it again.
    void Empty() const { RemoveTree(path_); }

  private:
    std::string path_;
};

// The running test program itself, which some tests start again as a child.
inline std::string TestProgram() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

inline bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline bool WriteText(const std::string& path, const std::string& text) {
    return WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Makes the directories of `path` and writes `bytes` into it.
inline bool WriteFileAt(const std::string& path, const std::vector<uint8_t>& bytes) {
    for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
        CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    }
    return WriteBytes(path, bytes);
}

// Makes the directories of `path` and writes `text` into it.
inline bool WriteTextAt(const std::string& path, const std::string& text) {
    return WriteFileAt(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Starts `commandLine` with `scripts` as the temporary directory.
inline testing::AssertionResult StartWithTemp(robot::Child& child, const std::string& application,
                                              const std::string& commandLine,
                                              const std::string& scripts) {
    char tmp[MAX_PATH] = {};
    char temp[MAX_PATH] = {};
    GetEnvironmentVariableA("TMP", tmp, MAX_PATH);
    GetEnvironmentVariableA("TEMP", temp, MAX_PATH);
    SetEnvironmentVariableA("TMP", scripts.c_str());
    SetEnvironmentVariableA("TEMP", scripts.c_str());
    testing::AssertionResult started = child.Start(application, commandLine);
    SetEnvironmentVariableA("TMP", tmp);
    SetEnvironmentVariableA("TEMP", temp);
    return started;
}

// `path` held open by this process, sharing only what `share` allows
// (nothing by default), until Release or the end.
class HeldOpen {
  public:
    explicit HeldOpen(const std::string& path, DWORD share = 0)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() { Release(); }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Release() {
        if (Held()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

// file_holder.exe holding a file open without sharing until released.
class FileHolder {
  public:
    FileHolder() = default;
    ~FileHolder() { Release(); }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    testing::AssertionResult Hold(const std::string& path) {
        const std::string tag =
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
        const std::string readyName = "velt-holder-ready-" + tag;
        const std::string releaseName = "velt-holder-release-" + tag;
        ready_ = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
        release_ = CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str());
        const std::string program = ExecutableDirectory() + "\\file_holder.exe";
        std::string commandLine =
            Quoted(program) + " " + Quoted(path) + " " + readyName + " " + releaseName;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &info)) {
            return testing::AssertionFailure() << program << " does not start: " << GetLastError();
        }
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        HANDLE both[2] = {ready_, process_};
        if (WaitForMultipleObjects(2, both, FALSE, 15000) != WAIT_OBJECT_0) {
            return testing::AssertionFailure() << "the holder did not take " << path;
        }
        return testing::AssertionSuccess();
    }
    void Release() {
        if (release_) SetEvent(release_);
        if (process_) {
            WaitForSingleObject(process_, 15000);
            CloseHandle(process_);
        }
        if (ready_) CloseHandle(ready_);
        if (release_) CloseHandle(release_);
        process_ = ready_ = release_ = nullptr;
    }

  private:
    HANDLE process_ = nullptr;
    HANDLE ready_ = nullptr;
    HANDLE release_ = nullptr;
};

// Tests that show windows take the screen in turn (a mutex of the Wine
// session), so that one test's windows never cover what another reads back.
class ScreenTurn : public velt_tests::MutexTurn {
  public:
    ScreenTurn() : MutexTurn("VeltUiScreenTurn", 180000) {}
};

}  // namespace e2e
