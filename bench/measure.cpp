// The comparison benchmark's Windows side (bench/compare drives it under
// Wine): runs a program and measures it, and gives the physical references
// the installers are compared with. Every mode prints one line of
// "key=value" fields and judges nothing.
//
//   measure run TIMEOUT_MS PROGRAM [ARG...]
//       ms= exit= peak_ws_kib= peak_private_kib=   (the started process only)
//   measure write-floor SOURCE TARGET
//       reads the tree SOURCE into memory (not timed), then writes it to
//       TARGET with CreateDirectory/CreateFile/WriteFile/SetFileTime: ms= files= bytes=
//   measure delete-floor DIRECTORY
//       lists the tree (not timed), then deletes it file by file and each
//       directory after its contents: ms= files=
//   measure tree DIRECTORY
//       files= bytes= (0 0 for a missing directory)
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "bench_clock.h"

namespace {

// Milliseconds.
double Now() { return SecondsNow() * 1000.0; }

// A command-line argument quoted the way the C runtime splits it again.
std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') quoted.append(backslashes * 2 + 1, '\\');
        else quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

int Run(int argc, char** argv) {
    if (argc < 4) return 2;
    const DWORD timeout = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    std::string commandLine;
    for (int i = 3; i < argc; ++i) {
        if (i > 3) commandLine += ' ';
        // Arguments that already carry their own quoting (the installers'
        // /d:"..." switches) pass as they are.
        std::string argument = argv[i];
        commandLine += (i == 3 || argument.find('"') == std::string::npos) ? QuoteArgument(argument)
                                                                           : argument;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    const double start = Now();
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        std::printf("ms=-1 exit=-1 error=%lu\n", GetLastError());
        return 1;
    }
    // Peak figures are sampled while the process runs and read once more at
    // its end, since a system may drop them once the process is gone.
    SIZE_T peakWorkingSet = 0;
    SIZE_T peakPrivate = 0;
    auto sample = [&] {
        PROCESS_MEMORY_COUNTERS_EX counters = {};
        counters.cb = sizeof counters;
        if (GetProcessMemoryInfo(info.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                 sizeof counters)) {
            peakWorkingSet = std::max(peakWorkingSet, counters.PeakWorkingSetSize);
            peakPrivate = std::max({peakPrivate, counters.PeakPagefileUsage, counters.PrivateUsage});
        }
    };
    DWORD waited = WAIT_TIMEOUT;
    while (Now() - start < timeout) {
        waited = WaitForSingleObject(info.hProcess, 5);
        if (waited != WAIT_TIMEOUT) break;
        sample();
    }
    const double elapsed = Now() - start;
    sample();
    DWORD exitCode = 0;
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 99);
        WaitForSingleObject(info.hProcess, 5000);
        exitCode = 0xFFFFFFFF;
    } else {
        GetExitCodeProcess(info.hProcess, &exitCode);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    std::printf("ms=%.1f exit=%ld peak_ws_kib=%lu peak_private_kib=%lu%s\n", elapsed,
                static_cast<long>(exitCode), static_cast<unsigned long>(peakWorkingSet / 1024),
                static_cast<unsigned long>(peakPrivate / 1024),
                waited == WAIT_OBJECT_0 ? "" : " timeout=1");
    return 0;
}

struct TreeFile {
    std::string Relative;
    std::vector<char> Data;
    FILETIME WriteTime = {};
};

// Every file below `root` (relative paths), and every directory after the
// files and directories inside it.
void ListTree(const std::string& root, const std::string& relative, std::vector<std::string>& files,
              std::vector<std::string>& directories) {
    WIN32_FIND_DATAA entry;
    const std::string base = relative.empty() ? root : root + "\\" + relative;
    HANDLE find = FindFirstFileA((base + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = relative.empty() ? name : relative + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ListTree(root, path, files, directories);
            directories.push_back(path);
        } else {
            files.push_back(path);
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

bool ReadWhole(const std::string& path, TreeFile& file) {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(handle, &size) != 0;
    if (ok) {
        file.Data.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        ok = file.Data.empty() ||
             (ReadFile(handle, file.Data.data(), static_cast<DWORD>(file.Data.size()), &got,
                       nullptr) &&
              got == file.Data.size());
    }
    ok = ok && GetFileTime(handle, nullptr, nullptr, &file.WriteTime);
    CloseHandle(handle);
    return ok;
}

int WriteFloor(const std::string& source, const std::string& target) {
    std::vector<std::string> names;
    std::vector<std::string> directories;
    ListTree(source, "", names, directories);
    std::vector<TreeFile> files(names.size());
    uint64_t bytes = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        files[i].Relative = names[i];
        if (!ReadWhole(source + "\\" + names[i], files[i])) {
            std::printf("ms=-1 error=read:%s\n", names[i].c_str());
            return 1;
        }
        bytes += files[i].Data.size();
    }
    const double start = Now();
    CreateDirectoryA(target.c_str(), nullptr);
    std::set<std::string> made;
    for (const TreeFile& f : files) {
        for (size_t at = f.Relative.find('\\'); at != std::string::npos;
             at = f.Relative.find('\\', at + 1)) {
            const std::string directory = f.Relative.substr(0, at);
            if (made.insert(directory).second) {
                CreateDirectoryA((target + "\\" + directory).c_str(), nullptr);
            }
        }
        HANDLE handle = CreateFileA((target + "\\" + f.Relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            std::printf("ms=-1 error=create:%s\n", f.Relative.c_str());
            return 1;
        }
        // In pieces of 1 MiB, as the installer writes.
        bool ok = true;
        for (size_t at = 0; ok && at < f.Data.size(); at += 1 << 20) {
            DWORD piece = static_cast<DWORD>(std::min<size_t>(1 << 20, f.Data.size() - at));
            DWORD written = 0;
            ok = WriteFile(handle, f.Data.data() + at, piece, &written, nullptr) && written == piece;
        }
        ok = ok && SetFileTime(handle, &f.WriteTime, nullptr, &f.WriteTime);
        CloseHandle(handle);
        if (!ok) {
            std::printf("ms=-1 error=write:%s\n", f.Relative.c_str());
            return 1;
        }
    }
    std::printf("ms=%.1f files=%zu bytes=%llu\n", Now() - start, files.size(),
                static_cast<unsigned long long>(bytes));
    return 0;
}

int DeleteFloor(const std::string& root) {
    std::vector<std::string> files;
    std::vector<std::string> directories;
    ListTree(root, "", files, directories);
    const double start = Now();
    size_t failed = 0;
    for (const std::string& f : files) failed += !DeleteFileA((root + "\\" + f).c_str());
    for (const std::string& d : directories) failed += !RemoveDirectoryA((root + "\\" + d).c_str());
    failed += !RemoveDirectoryA(root.c_str());
    std::printf("ms=%.1f files=%zu failed=%zu\n", Now() - start, files.size(), failed);
    return failed ? 1 : 0;
}

int Tree(const std::string& root) {
    std::vector<std::string> files;
    std::vector<std::string> directories;
    ListTree(root, "", files, directories);
    uint64_t bytes = 0;
    for (const std::string& f : files) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA((root + "\\" + f).c_str(), GetFileExInfoStandard, &data)) {
            bytes += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
    }
    std::printf("files=%zu bytes=%llu\n", files.size(), static_cast<unsigned long long>(bytes));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && argc >= 4) return Run(argc, argv);
    if (mode == "write-floor" && argc == 4) return WriteFloor(argv[2], argv[3]);
    if (mode == "delete-floor" && argc == 3) return DeleteFloor(argv[2]);
    if (mode == "tree" && argc == 3) return Tree(argv[2]);
    std::fprintf(stderr,
                 "usage: measure run TIMEOUT_MS PROGRAM [ARG...] | write-floor SOURCE TARGET |"
                 " delete-floor DIRECTORY | tree DIRECTORY\n");
    return 2;
}
