// Whole-file rewrites through a complete new copy, against the system's real
// file behaviour: the destination becomes a new file only once the copy is
// whole, and every refusal leaves the old content and nothing else behind.
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/file_result.h"
#include "files_support.h"
#include "full_disk.h"
#include "platform/deferred.h"
#include "win/security_support.h"

namespace {

using files_test::FileHolder;
using files_test::GetFile;
using files_test::PathExists;
using files_test::PutFile;

class FileReplaceTest : public files_test::ScratchTest {};

// The names in `directory`, without "." and "..".
std::vector<std::string> Listing(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((directory + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = data.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

// The system's index of the file at `path`; 0 when it cannot be read. A file written in place keeps
// it, a file moved over the old one brings its own.
unsigned long long FileIdentity(const std::string& path) {
    HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info = {};
    BOOL read = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!read) return 0;
    return static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
}

DWORD g_moveError = 0;
int g_moves = 0;
BOOL WINAPI RefusingMove(LPCSTR, LPCSTR, DWORD) {
    ++g_moves;
    SetLastError(g_moveError);
    return FALSE;
}

DeferredSystem WithMove(MoveFileExFunction move) {
    DeferredSystem system = DeferredBinding();
    system.MoveFileEx = move;
    return system;
}

TEST_F(FileReplaceTest, ContentIsReplacedByANewFileAndNothingElseStays) {
    const std::string path = In("Uninstall.DAT");
    PutFile(path, "an older and much longer content\r\n");
    const unsigned long long before = FileIdentity(path);
    ASSERT_NE(before, 0u);

    SetLastError(0);
    EXPECT_EQ(ReplaceFileContents(path.c_str(), String("new\r\n")), FileOk);
    EXPECT_EQ(GetFile(path), "new\r\n");
    EXPECT_NE(FileIdentity(path), before);
    EXPECT_EQ(Listing(Scratch()), std::vector<std::string>{"Uninstall.DAT"});
    // The copy had normal attributes; nothing hidden or read-only came of it.
    EXPECT_EQ(GetFileAttributesA(path.c_str()) &
                  (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              0u);

    // An empty content leaves an empty file; a missing file is made.
    EXPECT_EQ(ReplaceFileContents(path.c_str(), String()), FileOk);
    EXPECT_EQ(GetFile(path), "");
    const std::string fresh = In("fresh.ini");
    EXPECT_EQ(ReplaceFileContents(fresh.c_str(), String("[rename]")), FileOk);
    EXPECT_EQ(GetFile(fresh), "[rename]");
    EXPECT_EQ(Listing(Scratch()), (std::vector<std::string>{"fresh.ini", "Uninstall.DAT"}));
}

TEST_F(FileReplaceTest, RefusalsKeepTheOldContentAndLeaveNoCopy) {
    CreateDirectoryA(In("folder").c_str(), nullptr);
    struct Case {
        std::string name;
        DWORD attributes;  // 0: a directory of that name
        int result;
    } cases[] = {
        // As an open that empties the file with normal attributes on Windows.
        {"hidden.dat", FILE_ATTRIBUTE_HIDDEN, FileAccessDenied},
        {"system.dat", FILE_ATTRIBUTE_SYSTEM, FileAccessDenied},
        {"readonly.dat", FILE_ATTRIBUTE_READONLY, FileReadOnly},
        {"folder", 0, FileAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = In(c.name);
        if (c.attributes) {
            PutFile(path, "old " + c.name);
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.attributes));
        }
        const DWORD attributes = GetFileAttributesA(path.c_str());
        SetLastError(0);
        EXPECT_EQ(ReplaceFileContents(path.c_str(), String("new")), c.result);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(GetFileAttributesA(path.c_str()), attributes);
        if (c.attributes) {
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            EXPECT_EQ(GetFile(path), "old " + c.name);
        }
    }
    EXPECT_EQ(Listing(In("folder")), std::vector<std::string>{});
    EXPECT_EQ(Listing(Scratch()).size(), 4u);

    EXPECT_EQ(ReplaceFileContents(In("missing\\f.dat").c_str(), String("x")), FileNoDirectory);
    EXPECT_FALSE(PathExists(In("missing")));
    EXPECT_EQ(ReplaceFileContents("", String("x")), FileInvalidName);
    EXPECT_EQ(ReplaceFileContents(nullptr, String("x")), FileInvalidName);
}

TEST_F(FileReplaceTest, FileHeldWithoutSharingKeepsItsContent) {
    const std::string path = In("held.dat");
    PutFile(path, "old");
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(path));
    EXPECT_EQ(ReplaceFileContents(path.c_str(), String("new")), FileLocked);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_EQ(GetFile(path), "old");
    EXPECT_EQ(Listing(Scratch()), std::vector<std::string>{"held.dat"});
}

TEST_F(FileReplaceTest, DirectoryThatTakesNoNewFileKeepsTheOldContent) {
    const std::string directory = In("closed");
    ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr));
    const std::string path = directory + "\\Uninstall.DAT";
    PutFile(path, "old");
    ASSERT_TRUE(velt_tests::SetDirectoryRights(directory, true));
    // The file itself can still be written where it is: only the directory refuses.
    const std::string probe = directory + "\\probe.tmp";
    HANDLE created = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != INVALID_HANDLE_VALUE) {
        CloseHandle(created);
        DeleteFileA(probe.c_str());
        velt_tests::SetDirectoryRights(directory, false);
        GTEST_SKIP() << "the system let a new file into a directory that allows reading only";
    }
    HANDLE inPlace = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(inPlace, INVALID_HANDLE_VALUE);
    if (inPlace != INVALID_HANDLE_VALUE) CloseHandle(inPlace);

    const int result = ReplaceFileContents(path.c_str(), String("new"));
    const DWORD error = GetLastError();
    ASSERT_TRUE(velt_tests::SetDirectoryRights(directory, false));
    EXPECT_EQ(result, FileAccessDenied);
    EXPECT_NE(error, 0u);
    EXPECT_EQ(GetFile(path), "old");
    EXPECT_EQ(Listing(directory), std::vector<std::string>{"Uninstall.DAT"});
}

// Needs a nearly full drive: VELT_TEST_FULL_DISK names an empty directory on
// a drive with less than 2 MiB free.
TEST_F(FileReplaceTest, FullDiskKeepsTheOldContentWhole) {
    char directory[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("VELT_TEST_FULL_DISK", directory, MAX_PATH)) {
        GTEST_SKIP() << "VELT_TEST_FULL_DISK is not set: no nearly full drive to write to";
    }
    velt_tests::FullDiskTurn turn;
    const std::string path = std::string(directory) + "\\Uninstall.DAT";
    PutFile(path, "the old list");
    const String content(std::string(3 * 0x100000, 'n').c_str());
    EXPECT_EQ(ReplaceFileContents(path.c_str(), content), FileWriteFailed);
    EXPECT_EQ(GetFile(path), "the old list");
    EXPECT_EQ(Listing(directory), std::vector<std::string>{"Uninstall.DAT"});
    DeleteFileA(path.c_str());
}

TEST_F(FileReplaceTest, RefusedMoveKeepsTheOldContentAndReturnsTheError) {
    const std::string path = In("data.dat");
    struct Case {
        DWORD error;
        int result;
    } cases[] = {
        {ERROR_ACCESS_DENIED, FileAccessDenied},
        {ERROR_SHARING_VIOLATION, FileLocked},
        {ERROR_DISK_FULL, FileWriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        for (bool existing : {true, false}) {
            if (existing) {
                PutFile(path, "old");
            } else {
                DeleteFileA(path.c_str());
            }
            g_moveError = c.error;
            g_moves = 0;
            SetLastError(0);
            EXPECT_EQ(ReplaceFileContents(WithMove(RefusingMove), path.c_str(), String("new")),
                      c.result);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(g_moves, 1);
            EXPECT_EQ(GetFile(path), existing ? "old" : "<missing>");
            EXPECT_EQ(Listing(Scratch()).size(), existing ? 1u : 0u);
        }
    }
}

TEST_F(FileReplaceTest, WithoutAOneStepMoveThePlainWriteStays) {
    const std::string path = In("wininit.ini");
    // No MoveFileExA at all: the one-step form touches nothing.
    PutFile(path, "old content");
    const unsigned long long before = FileIdentity(path);
    EXPECT_EQ(ReplaceFileInOneStep(WithMove(nullptr), path.c_str(), String("new")),
              kOneStepUnavailable);
    EXPECT_EQ(GetFile(path), "old content");
    EXPECT_EQ(ReplaceFileContents(WithMove(nullptr), path.c_str(), String("new")), FileOk);
    EXPECT_EQ(GetFile(path), "new");
    EXPECT_EQ(FileIdentity(path), before);

    // One that the system exports without carrying it out: the copy goes
    // again and the file is written in place.
    g_moveError = ERROR_CALL_NOT_IMPLEMENTED;
    g_moves = 0;
    EXPECT_EQ(ReplaceFileContents(WithMove(RefusingMove), path.c_str(), String("newer")), FileOk);
    EXPECT_EQ(g_moves, 1);
    EXPECT_EQ(GetFile(path), "newer");
    EXPECT_EQ(FileIdentity(path), before);
    EXPECT_EQ(Listing(Scratch()), std::vector<std::string>{"wininit.ini"});
}

// The copy is named after its file: one a stopped run left is taken over
// by the next replacement. Where that name cannot be had (held by another
// program, or past the path limit) a temporary name serves, and no copy of
// either kind stays.
TEST_F(FileReplaceTest, CopyNamedAfterItsFileTakesOverALeftoverOrGivesWay) {
    const std::string path = In("a.dll");
    PutFile(path, "old");
    PutFile(path + "~velt.tmp", "half a copy");
    EXPECT_EQ(ReplaceFileContents(path.c_str(), String("new")), FileOk);
    EXPECT_EQ(GetFile(path), "new");
    EXPECT_EQ(Listing(Scratch()), std::vector<std::string>{"a.dll"});

    PutFile(path + "~velt.tmp", "held copy");
    {
        FileHolder holder;
        ASSERT_TRUE(holder.Hold(path + "~velt.tmp"));
        EXPECT_EQ(ReplaceFileContents(path.c_str(), String("newer")), FileOk);
        EXPECT_EQ(holder.Release(), 0);
    }
    EXPECT_EQ(GetFile(path), "newer");
    EXPECT_EQ(GetFile(path + "~velt.tmp"), "held copy");
    EXPECT_EQ(Listing(Scratch()), (std::vector<std::string>{"a.dll", "a.dll~velt.tmp"}));
    DeleteFileA((path + "~velt.tmp").c_str());

    // 255 characters: the named copy would pass 259.
    const std::string folder = In("long");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string longPath = folder + "\\" + std::string(254 - folder.size(), 'n');
    ASSERT_EQ(longPath.size(), 255u);
    PutFile(longPath, "old");
    EXPECT_EQ(ReplaceFileContents(longPath.c_str(), String("new")), FileOk);
    EXPECT_EQ(GetFile(longPath), "new");
    EXPECT_EQ(Listing(folder).size(), 1u);
}

// Only the copies' names go, in the folder itself: a user's files of
// similar names, a folder with the ending and the folders below stay.
TEST_F(FileReplaceTest, LeftoverCopiesAreSweptByTheirEndingOnly) {
    CreateDirectoryA(In("d~velt.tmp").c_str(), nullptr);
    CreateDirectoryA(In("below").c_str(), nullptr);
    const std::vector<std::string> kept = {"notes.tmp",    "QRT1a.tmp", "x~velt.tmpx",
                                           "my~velt.tmp.txt", "~velt.tmp", "below\\b~velt.tmp"};
    for (const std::string& name : kept) PutFile(In(name), name);
    PutFile(In("a.dll~velt.tmp"), "copy");
    PutFile(In("Setup.EXE~VELT.TMP"), "copy");
    RemoveLeftoverCopies(String(Scratch().c_str()));
    for (const std::string& name : kept) EXPECT_EQ(GetFile(In(name)), name);
    EXPECT_TRUE(PathExists(In("d~velt.tmp")));
    EXPECT_FALSE(PathExists(In("a.dll~velt.tmp")));
    EXPECT_FALSE(PathExists(In("Setup.EXE~VELT.TMP")));

    PutFile(In("b.txt~velt.tmp"), "copy");
    RemoveLeftoverCopy(String(In("b.txt").c_str()));
    EXPECT_FALSE(PathExists(In("b.txt~velt.tmp")));
    RemoveLeftoverCopy(String(In("b.txt").c_str()));  // none there: nothing happens
}

}  // namespace
