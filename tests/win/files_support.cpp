/*
 * Prepares the test process and gives tests direct Win32 access to files and child processes. A
 * global test environment, registered during static initialisation, sends fatal errors to the
 * console and runs the start-up set-up before the first test. A scratch test clears and creates
 * its own directory, then removes it at the end. FileHolder drives a helper process through two
 * named events, one reporting that the file is held and one asking for its release. Release clears
 * the handles, so the same object can hold again.
 */
#include "files_support.h"

#include <cstdio>
#include <vector>

#include "platform/environment.h"
#include "run/exit_path.h"

namespace files_test {

namespace {

// A fatal path inside a test prints instead of showing a box, and fails the run.
void FatalToConsole(const char* text) {
    std::fprintf(stderr, "FATAL ERROR: %s\n", text ? text : "");
    std::fflush(stderr);
    ExitProcess(1);
}

class FilesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Set before StartupSetup, so that a fatal path inside the set-up already reaches the
        // console.
        SetFatalHook(FatalToConsole);
        StartupSetup();
    }
};

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new FilesEnvironment);

int g_scratchCounter = 0;

}  // namespace

std::string ExecutableDirectory() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, n);
    return text.substr(0, text.find_last_of('\\'));
}

// Works depth first, because RemoveDirectoryA takes only empty directories. A missing path just
// makes the calls fail, which lets SetUp pass a directory that may not exist.
void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            // Following these two entries would recurse into the same directory or its parent. In
            // a do-while, continue still runs FindNextFileA.
            if (name == "." || name == "..") continue;
            std::string child = path + "\\" + name;
            // DeleteFileA refuses read-only files. The directory test below uses the attributes
            // found earlier, so this reset does not disturb it.
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(find, &data));
        // An open search handle would keep the directory from being removed below.
        FindClose(find);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(path.c_str());
}

void PutFile(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << " error " << GetLastError();
    DWORD written = 0;
    BOOL ok = bytes.empty() ||
              WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Closed before the assertion, since a failing ASSERT returns at once. Empty input skips
    // WriteFile and passes with 0 == 0.
    CloseHandle(file);
    ASSERT_TRUE(ok && written == bytes.size()) << path;
}

std::string GetFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        bytes.append(buffer, read);
    }
    CloseHandle(file);
    return bytes;
}

bool PathExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

long long FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    // Widened before the shift, or the high half would be lost: high 1 and low 5 give 4294967301.
    return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

void ScratchTest::SetUp() {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    scratch_ = std::string(temp) + "velt-files-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(++g_scratchCounter);
    // An earlier process with the same id may have left this directory, and CreateDirectoryA fails
    // on an existing one.
    RemoveTree(scratch_);
    ASSERT_TRUE(CreateDirectoryA(scratch_.c_str(), nullptr)) << scratch_;
}

void ScratchTest::TearDown() { RemoveTree(scratch_); }

int RunHelper(const std::string& commandLine, const char* environment, DWORD timeoutMs) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0,
                        const_cast<char*>(environment), nullptr, &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    // Stays -1 on a time-out; the 99 given to TerminateProcess is not read back.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
    } else {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

bool FileHolder::Hold(const std::string& path) {
    Release();
    static int counter = 0;
    std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    std::string readyName = "velt-holder-ready-" + tag;
    std::string releaseName = "velt-holder-release-" + tag;
    // Both events are manual-reset and must exist before the helper starts, because it opens them
    // by name and does not create them.
    ready_ = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    release_ = CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str());
    if (!ready_ || !release_) return false;

    std::string line = "\"" + ExecutableDirectory() + "\\file_holder.exe\" \"" + path + "\" " +
                       readyName + " " + releaseName;
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back(0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    // Ready, or the holder ended early (it could not open the file).
    HANDLE waits[2] = {ready_, process_};
    // Index 0 is the ready event, so an early exit or a time-out gives false. The handles stay set
    // for Release to clean up.
    return WaitForMultipleObjects(2, waits, FALSE, 15000) == WAIT_OBJECT_0;
}

int FileHolder::Release() {
    int code = -1;
    // Signalled before the wait, or the helper would sit until its own time limit.
    if (release_) SetEvent(release_);
    if (process_) {
        DWORD exitCode = static_cast<DWORD>(-1);
        if (WaitForSingleObject(process_, 15000) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process_, &exitCode);
        } else {
            TerminateProcess(process_, 99);
        }
        code = static_cast<int>(exitCode);
        CloseHandle(process_);
    }
    if (ready_) CloseHandle(ready_);
    if (release_) CloseHandle(release_);
    // Cleared so that a second call, such as the destructor's, closes nothing twice and answers
    // -1.
    process_ = ready_ = release_ = nullptr;
    return code;
}

}  // namespace files_test
