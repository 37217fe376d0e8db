// What the end-to-end tests share: where the stub is, scratch files, the
// texts the stub shows, and one run of the stub that must end in a fatal box.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "win/file_times.h"

namespace e2e {

// The stub's exit codes, as docs/installer-command-line.md lists them.
constexpr DWORD kExitSuccess = 0;
constexpr DWORD kExitRestartNeeded = 3010;
constexpr DWORD kExitRestartStarted = 1641;
constexpr DWORD kExitCancelled = 1602;
constexpr DWORD kExitFatal = 1603;
constexpr DWORD kExitDamaged = 1620;
constexpr DWORD kExitBadCommandLine = 1639;
constexpr DWORD kExitUnknownProduct = 1605;

// The stub under test: velt-stub.exe next to the test program (the harness
// puts all programs of the build into one directory).
std::string StubPath();

// `path` in double quotes, as the start of a command line.
std::string Quoted(const std::string& path);

// A scratch file path in the temporary directory, unique to this process and
// `tag`; the file is deleted when the object goes away.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& tag, const std::string& extension = ".exe");
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
// Removes `directory` and everything in it (read-only files included).
void RemoveTree(const std::string& directory);
// The last-write time of `path` in local time as "y-m-d h:m:s", and a
// DateTime in that form.
using velt_tests::LocalWriteTime;
using velt_tests::TimeText;
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The usage box text for `message`, shown by a program named `program`.
std::string UsageText(const std::string& message, const std::string& program = "velt-stub.exe");
// The box of a program that carries no archive.
extern const char kNoArchiveText[];
// The built-in "installation program is corrupt" text with `code`.
std::string CorruptText(int code);

// Starts `application` (empty: taken from the command line) with
// `commandLine`, expects a task-modal box captioned "FATAL ERROR" whose text
// is `text` and which has an OK button, presses OK, and expects the process
// to end with exit code `exitCode`.
testing::AssertionResult ExpectFatalBox(const std::string& application,
                                        const std::string& commandLine, const std::string& text,
                                        DWORD exitCode);

}  // namespace e2e
