/*
 * Provides the basic tools for running the stub in tests: its path, the message texts it is
 * expected to show, whole-file reads and writes, and removal of a directory tree. ExpectFatalBox()
 * combines them with a robot child into one complete run, from the start of the process to its
 * exit code. The file helpers report failure through their result or not at all, so a caller that
 * depends on success has to check for it.
 */
#include "e2e/stub_run.h"

#include <cstdio>

#include "e2e/robot/robot.h"

namespace e2e {

std::string StubPath() {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string path = module;
    size_t slash = path.find_last_of('\\');
    // The +1 keeps the backslash. If there were none, npos + 1 would be 0 and the result the bare
    // file name.
    return path.substr(0, slash + 1) + "velt-stub.exe";
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Only the name is made here, not the file. GetTempPathA returns a path that ends in a backslash,
// so the name follows directly.
ScratchFile::ScratchFile(const std::string& tag, const std::string& extension) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + "velt-e2e-" + tag + "-" + std::to_string(GetCurrentProcessId()) +
            extension;
}

ScratchFile::~ScratchFile() { DeleteFileA(path_.c_str()); }

// An empty result stands for an empty file as well as for one that could not be opened or read. A
// short read clears the buffer, so partial contents are not returned.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    DWORD size = GetFileSize(file, nullptr);
    bytes.resize(size);
    DWORD read = 0;
    if (size == INVALID_FILE_SIZE || !ReadFile(file, bytes.data(), size, &read, nullptr) ||
        read != size) {
        bytes.clear();
    }
    CloseHandle(file);
    return bytes;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // CREATE_ALWAYS empties a file that already exists, so old bytes beyond the new length do not
    // survive.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    // CloseHandle comes first in the condition: after a failed write, `ok && CloseHandle(file)`
    // would skip the call and leak the handle.
    return CloseHandle(file) && ok;
}

std::string UsageText(const std::string& message, const std::string& program) {
    // The documented usage format, line by line: the message, the synopsis
    // naming the program, then one line per switch (blanks and tab included).
    return message + "\r\n\r\nUsage:\r\n" + program +
           " [/a] [/b1:\"commands\"] [/b2:\"commands\"] [/b3:\"commands\"] [/d:\"dir\"]"
           " [/n:\"name\"] [/u:\"name\"] [/r:\"program\"]\r\n"
           "\r\n"
           "/a                  \tAutomatic mode.\r\n"
           "/d:\"dir\"        \tOverride installation directory.\r\n"
           "/b1:\"commands\"\tAdd commands to the end of the Pre-Installation Batch.\r\n"
           "/b2:\"commands\"\tAdd commands to the end of the Post-Installation Batch.\r\n"
           "/b3:\"commands\"\tAdd commands to the end of the Installation-Exit Batch.\r\n"
           "/n:\"name\"\tOverride product name.\r\n"
           "/u:\"name\"\tUninstall product by name.\r\n"
           "/r:\"program\"\tRun the specified program after a successful installation.";
}

const char kNoArchiveText[] =
    "This program performs installations and uninstallations.\r\n"
    "There is no installation archive present.\r\n"
    "No Uninstallation parameters were specified.\r\n"
    "\r\n"
    "You should not delete this program or execute it directly.";

std::string CorruptText(int code) {
    return "This installation program is corrupt.  This is usually caused by a faulty download, "
           "but it can also be caused by a virus on your computer.  The installation cannot "
           "proceed.\r\n"
           "\r\n"
           "Delete the corrupted installer (to prevent caching), then re-download it.  If the "
           "problem persists, check your system for viruses.\r\n"
           "\r\n"
           "Error code: " +
           std::to_string(code);
}

testing::AssertionResult ExpectFatalBox(const std::string& application,
                                        const std::string& commandLine, const std::string& text,
                                        DWORD expectedExit) {
    robot::Child child;
    // The steps depend on each other: the wait fills in `box` for the next two, and the text is
    // read before the click on OK that dismisses the box. The first failure is returned as it is,
    // so the test reports the step that went wrong.
    testing::AssertionResult step = child.Start(application, commandLine);
    if (!step) return step;
    HWND box = nullptr;
    if (!(step = child.WaitForDialog("FATAL ERROR", &box))) return step;
    if (!(step = child.ExpectText(box, robot::kMessageBoxTextId, text))) return step;
    if (!(step = child.Click(box, IDOK))) return step;
    return child.ExpectExit(expectedExit);
}

// Works depth first, because RemoveDirectoryA takes only empty directories. Failures are not
// reported: a missing directory is simply passed over, and a file in use stays and keeps its
// parents. `directory` must not be empty, as the search would then start at the root of the
// current drive.
void RemoveTree(const std::string& directory) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((directory + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = directory + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                // DeleteFileA refuses read-only files, so the attribute is cleared first.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(find, &entry));
        // The search handle holds the directory open, so it has to be closed before the directory
        // itself can be removed.
        FindClose(find);
    }
    RemoveDirectoryA(directory.c_str());
}

}  // namespace e2e
