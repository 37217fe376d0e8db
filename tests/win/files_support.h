// Shared pieces of the file and file-system tests: a scratch directory per
// test, raw file set-up through the system (so the code under test is not
// used to prepare its own inputs), and the helper programs beside the test
// executable.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "win/pending_renames.h"

namespace files_test {

// The directory of the running test executable, without trailing backslash.
std::string ExecutableDirectory();

// Removes a directory tree, read-only entries included. Best effort.
void RemoveTree(const std::string& path);

// Writes bytes through the system; fails the test when it cannot.
void PutFile(const std::string& path, const std::string& bytes);
// The whole file through the system; "<missing>" when it cannot be read.
std::string GetFile(const std::string& path);
bool PathExists(const std::string& path);
// Size through GetFileAttributesExA; -1 when missing.
long long FileSize(const std::string& path);

// The raw PendingFileRenameOperations value of the next start, and the
// value written back (see pending_renames.h).
using velt_tests::ReadPendingRenames;
using velt_tests::WritePendingRenames;

// A fresh directory under the system's temporary directory for each test,
// removed again afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // `name` inside the scratch directory.
    std::string In(const std::string& name) const { return scratch_ + "\\" + name; }
    const std::string& Scratch() const { return scratch_; }

private:
    std::string scratch_;
};

// A helper program beside the test executable, started with an exact
// command line (and optionally an environment block); waits for it to end
// within `timeoutMs` and answers its exit code, or -1 when it could not be
// started or did not end.
int RunHelper(const std::string& commandLine, const char* environment, DWORD timeoutMs);

// Another process holds a file open with share mode 0 until released.
class FileHolder {
public:
    FileHolder() = default;
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    ~FileHolder() { Release(); }
    // Starts the holder and waits until it has the file; false on failure.
    bool Hold(const std::string& path);
    // Lets the file go and waits for the holder to end; its exit code.
    int Release();

private:
    HANDLE process_ = nullptr;
    HANDLE ready_ = nullptr;
    HANDLE release_ = nullptr;
};

}  // namespace files_test
