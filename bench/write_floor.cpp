// The installation benchmark, a Windows program: the silent installation of
// a corpus of a few hundred files in nested directories beside the write
// floor, the same tree written from memory with CreateFile/WriteFile (and
// SetFileTime, as the stub sets each file's time) by this process. A third
// figure is the stub's run over an empty payload: the cost of starting it.
// The runs interleave; each figure is the median. It prints figures and
// judges nothing.
//
//   write_floor [runs]     (default 7; velt-stub.exe must lie beside it)
//
// bench/install_bench.sh runs it under the Wine test harness.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "writer/payload_writer.h"

#include "bench_clock.h"

namespace {

// Cuts at the last backslash: "C:\a\b.exe" gives "C:\a". A path without a backslash comes back
// whole.
std::string Directory(const std::string& path) {
    return path.substr(0, path.find_last_of('\\'));
}

// A null module handle means the running program itself, so the stub is found beside it whatever
// the current directory is.
std::string OwnDirectory() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return Directory(path);
}

// Deletes depth first, since RemoveDirectoryA takes only empty directories. A missing directory is
// no error, so main can call it before anything exists. Failures are not reported.
void RemoveTree(const std::string& directory) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((directory + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            std::string path = directory + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                // DeleteFileA refuses read-only files, so the attributes are reset first.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(find, &entry));
        // The search handle keeps the directory open and must be closed before the directory can
        // be removed.
        FindClose(find);
    }
    RemoveDirectoryA(directory.c_str());
}

// 300 files, 0 to 200 KiB, half of them compressible, seven directories deep
// at most; every one dated.
std::vector<veltpack::PayloadFile> Corpus() {
    // Everything is computed from i, so each run of the program installs the same names, bytes and
    // dates.
    std::vector<veltpack::PayloadFile> files;
    for (int i = 0; i < 300; ++i) {
        veltpack::PayloadFile f;
        // File 10 becomes d3\s1\deep\er\f10.bin and file 11 becomes d4\s2\f11.bin. The number in
        // the file name keeps all the paths distinct.
        f.Name = "d" + std::to_string(i % 7) + "\\s" + std::to_string(i % 3) +
                 (i % 5 == 0 ? "\\deep\\er" : "") + "\\f" + std::to_string(i) + ".bin";
        // The first matching case wins. File 10 is empty, file 1 has 204800 bytes, file 37 has
        // 120000 + 12247 = 132247, and file 4 has 31676 % 24000 = 7676.
        size_t size = i % 10 == 0   ? 0
                      : i == 1      ? 200 * 1024
                      : i % 37 == 0 ? 120000 + static_cast<size_t>(i) * 331 % 80000
                                    : static_cast<size_t>(i) * 7919 % 24000;
        // Each file starts its own number sequence, with unsigned wraparound intended. Odd files
        // take the top byte of each state, as the low bits of such a generator repeat quickly;
        // even files repeat the 17-character text.
        uint32_t state = static_cast<uint32_t>(i) * 2654435761u + 1;
        for (size_t n = 0; n < size; ++n) {
            state = state * 1103515245u + 12345u;
            f.Data.push_back(i % 2 ? static_cast<uint8_t>(state >> 24)
                                   : static_cast<uint8_t>("velt corpus line "[n % 17]));
        }
        // File 1 is dated 1996-02-02 01:07:00. Days stop at 28, so the date exists in every month.
        f.LastWriteTime = DateTime{1995 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, (i * 7) % 60, 0};
        files.push_back(f);
    }
    return files;
}

// Both installers use these settings, so they differ only in their payload.
veltpack::Settings BenchSettings() {
    veltpack::Settings s;
    s.Flags = 0x20000000;  // no background window
    s.Flags2 = 0x800;      // no welcome question
    s.ProductName = "Velt Bench";
    s.Strings.assign(80, {""});
    return s;
}

double Now() { return SecondsNow(); }

// Runs the installer silently into `target`; seconds, or a negative value
// when it did not end as a finished installation does (exit code 1).
double TimeInstall(const std::string& installer, const std::string& target) {
    // Both paths are quoted because the temporary directory may contain spaces.
    std::string commandLine = "\"" + installer + "\" /a /d:\"" + target + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    const double start = Now();
    if (!CreateProcessA(installer.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
        return -1;
    }
    // Waits at most two minutes. The time is taken right after the wait, before the exit code is
    // read and the handles are closed.
    DWORD waited = WaitForSingleObject(info.hProcess, 120000);
    const double elapsed = Now() - start;
    DWORD exitCode = 0;
    GetExitCodeProcess(info.hProcess, &exitCode);
    // An installer still running after the limit is ended, so that it does not go on writing into
    // the target.
    if (waited != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return waited == WAIT_OBJECT_0 && exitCode == 1 ? elapsed : -1;
}

// Treats the date as local time, while file times are stored in UTC: one hour ahead of UTC, 01:07
// becomes 00:07. Returns false if the date is not valid.
bool LocalToUtc(const DateTime& d, FILETIME& utc) {
    SYSTEMTIME t = {};
    t.wYear = static_cast<WORD>(d.Year);
    t.wMonth = static_cast<WORD>(d.Month);
    t.wDay = static_cast<WORD>(d.Day);
    t.wHour = static_cast<WORD>(d.Hour);
    t.wMinute = static_cast<WORD>(d.Minute);
    t.wSecond = static_cast<WORD>(d.Second);
    FILETIME local;
    return SystemTimeToFileTime(&t, &local) && LocalFileTimeToFileTime(&local, &utc);
}

// Writes the tree from memory; seconds, negative on a failure.
double TimeFloor(const std::vector<veltpack::PayloadFile>& files, const std::string& target) {
    const double start = Now();
    std::set<std::string> made;
    CreateDirectoryA(target.c_str(), nullptr);
    for (const veltpack::PayloadFile& f : files) {
        const std::string path = target + "\\" + f.Name;
        // The search starts behind the target's own path, which already exists, and goes from left
        // to right, so each parent is made before its children. The set spares a system call for
        // directories already made.
        for (size_t at = path.find('\\', target.size() + 1); at != std::string::npos;
             at = path.find('\\', at + 1)) {
            std::string directory = path.substr(0, at);
            if (made.insert(directory).second) CreateDirectoryA(directory.c_str(), nullptr);
        }
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return -1;
        DWORD written = 0;
        // An empty file is complete once created, so nothing is written. A short write counts as a
        // failure.
        bool ok = f.Data.empty() || (WriteFile(file, f.Data.data(), static_cast<DWORD>(f.Data.size()),
                                               &written, nullptr) &&
                                     written == f.Data.size());
        FILETIME utc;
        // A date that cannot be converted leaves the file with its current time and is no failure;
        // a refused SetFileTime is one.
        if (ok && LocalToUtc(f.LastWriteTime, utc)) ok = SetFileTime(file, &utc, nullptr, &utc) != 0;
        CloseHandle(file);
        if (!ok) return -1;
    }
    return Now() - start;
}

// Sorts its own copy, so the caller's run order is kept. An even count averages the middle two: 1,
// 2, 3, 4 gives 2.5. The list must not be empty, which main ensures with at least one run.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA ends its result with a backslash, so none is added. The process id keeps
    // simultaneous runs apart, and the RemoveTree below clears leftovers under a reused id.
    const std::string work = std::string(temp) + "velt-install-bench-" +
                             std::to_string(GetCurrentProcessId());
    RemoveTree(work);
    CreateDirectoryA(work.c_str(), nullptr);

    const std::vector<veltpack::PayloadFile> files = Corpus();
    uint64_t bytes = 0;
    for (const veltpack::PayloadFile& f : files) bytes += f.Data.size();
    const std::string installer = work + "\\setup.exe";
    const std::string empty = work + "\\empty.exe";
    // Both installers are built before any timing. A missing stub or a failed build ends here with
    // code 2, after the work directory is removed.
    try {
        const std::vector<uint8_t> stub =
            veltpack::ReadFileBytes(OwnDirectory() + "\\velt-stub.exe", "stub");
        veltpack::WriteInstallerAndVolumes(
            installer, veltpack::BuildPayloadInstaller(stub, BenchSettings(), files, {}));
        veltpack::WriteInstallerAndVolumes(
            empty, veltpack::BuildPayloadInstaller(stub, BenchSettings(), {}, {}));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "write_floor: %s\n", e.what());
        RemoveTree(work);
        return 2;
    }

    std::vector<double> install, floor, start;
    const std::string target = work + "\\target";
    // One round takes all three measurements in turn, so a slow spell of the machine tends to
    // touch all of them. The target is removed before each, so that each one creates its tree
    // anew.
    for (int r = 0; r < runs; ++r) {
        RemoveTree(target);
        double t = TimeInstall(installer, target);
        RemoveTree(target);
        double f = TimeFloor(files, target);
        RemoveTree(target);
        double s = TimeInstall(empty, target);
        RemoveTree(target);
        // One failed measurement ends the whole program. Values are stored only after all three
        // succeed, so the lists stay equally long.
        if (t < 0 || f < 0 || s < 0) {
            std::fprintf(stderr, "write_floor: run %d failed (install %.3f, floor %.3f, start %.3f)\n",
                         r + 1, t, f, s);
            RemoveTree(work);
            return 1;
        }
        install.push_back(t);
        floor.push_back(f);
        start.push_back(s);
    }
    RemoveTree(work);

    // Speeds divide this size by the median seconds: 4 MiB in 0.5 s is 8 MiB/s.
    const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
    std::printf("corpus: %zu files, %.2f MiB, nested directories; %d interleaved runs, medians\n",
                files.size(), mib, runs);
    std::printf("silent install (stub /a):      %8.1f ms  %7.1f MiB/s\n", Median(install) * 1000,
                mib / Median(install));
    std::printf("write floor (CreateFile/WriteFile/SetFileTime, in process): %8.1f ms  %7.1f MiB/s\n",
                Median(floor) * 1000, mib / Median(floor));
    std::printf("stub run, empty payload:       %8.1f ms\n", Median(start) * 1000);
    // The install time includes starting the stub, which the floor does not have; the
    // empty-payload figure shows that share but is not subtracted.
    std::printf("install / floor:               %8.2f\n", Median(install) / Median(floor));
    return 0;
}
