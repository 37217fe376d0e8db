// Deferred replacement and deletion, and the writing of installed files,
// against the system's real behaviour: a file held open by another program,
// the pending file operations of the registry, the rename file of the
// Windows directory, read-only and hidden files. Nothing here restarts
// anything: what is scheduled is read back and then removed again.
#include "platform/deferred.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings_flags.h"
#include "core/wininit.h"
#include "files_support.h"
#include "install/install_log.h"
#include "install/installed_file.h"
#include "install/rollback.h"
#include "platform/environment.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "run/context.h"
#include "run/string_table.h"
#include "win/full_disk.h"
#include "win/mutex_turn.h"
#include "win/replacement_copies.h"
#include "win/security_support.h"

namespace {

using files_test::FileHolder;
using files_test::GetFile;
using files_test::PathExists;
using files_test::PutFile;

const char kWriteFailed[] = "Could not write the file";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return text;
}

std::string Text(const String& text) {
    return std::string(text.CStr(), static_cast<size_t>(text.Length()));
}

std::string ErrorText(DWORD code) {
    return Text(SystemErrorText(code));
}

// Whether the pending operations hold source -> target (letter case ignored).
bool HasPending(const std::string& source, const std::string& target) {
    for (const auto& pair : velt_tests::PendingPairs()) {
        if (Lower(pair.first) == Lower(source) && Lower(pair.second) == Lower(target)) return true;
    }
    return false;
}

std::string Nt(const std::string& path) {
    return "\\??\\" + path;
}

std::string ShortForm(const std::string& path) {
    return Text(ShortPath(path.c_str()));
}

// The system without MoveFileExA, NT or not.
DeferredSystem WithoutMoveFileEx(bool windowsNt) {
    DeferredSystem system;
    system.MoveFileEx = nullptr;
    system.WindowsNt = windowsNt;
    return system;
}

// What the replacement account in the log names as the temporary file.
std::string TemporaryFileOf(const std::string& logTail) {
    const std::string marker = "Temporary file is \"";
    size_t at = logTail.find(marker);
    if (at == std::string::npos) return "";
    at += marker.size();
    return logTail.substr(at, logTail.find('"', at) - at);
}

// Wine run by root opens read-only files for writing anyway; Windows and
// Wine as any other user refuse.
bool ReadOnlyIsEnforced(const std::string& path) {
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return true;
    CloseHandle(probe);
    return false;
}

using velt_tests::ReplacementCopiesIn;

class DeferredTest : public files_test::ScratchTest {
  protected:
    void SetUp() override {
        files_test::ScratchTest::SetUp();
        // The rename file and the pending renames are the session's: tests
        // in other processes that save, change and restore them take turns.
        if (!velt_tests::InDeathTestChild()) renameTurn_.emplace("VeltRenameStateTests", 120000);
        savedFlags_ = Context().Flags;
        Context().Flags = 0;
        StringTable& strings = Strings();
        strings.Begin(50);
        strings.AddLanguage("English");
        strings.AddText(13, "Corrupt installer, code %d");
        strings.AddText(31, kWriteFailed);
        pending_ = files_test::ReadPendingRenames(pendingPresent_);
        renameFile_ = Text(RenameFilePath());
        renameText_ = GetFile(renameFile_);
        renameProgram_ = Text(WindowsDirectory()) + "\\wininit.exe";
    }

    void TearDown() override {
        ASSERT_TRUE(files_test::WritePendingRenames(pendingPresent_, pending_));
        if (renameText_ == "<missing>") {
            DeleteFileA(renameFile_.c_str());
        } else {
            PutFile(renameFile_, renameText_);
        }
        if (madeRenameProgram_) DeleteFileA(renameProgram_.c_str());
        for (const std::string& path : temporaries_) DeleteFileA(path.c_str());
        Context().Flags = savedFlags_;
        Strings().Begin(0);  // the empty table other tests expect
        renameTurn_.reset();
        files_test::ScratchTest::TearDown();
    }

    std::optional<velt_tests::MutexTurn> renameTurn_;

    // A stand-in for the program that carries out the rename file on NT.
    void MakeRenameProgram() {
        ASSERT_FALSE(PathExists(renameProgram_)) << "the system has its own";
        PutFile(renameProgram_, "MZ");
        madeRenameProgram_ = true;
    }

    // Runs WriteInstalledFile over `system`, returning the log text it added.
    bool Write(const DeferredSystem& system, const std::string& destination,
               const std::string& data, String& problems, std::string& logged, bool existed = true,
               uint32_t attributes = kKeepAttributes, const DateTime& time = DateTime()) {
        int32_t before = RunLog().Text().Length();
        bool written = WriteInstalledFile(system, destination.c_str(), data.data(),
                                          static_cast<int32_t>(data.size()), time, problems,
                                          attributes, existed);
        logged = Text(RunLog().Text()).substr(static_cast<size_t>(before));
        std::string temporary = TemporaryFileOf(logged);
        if (!temporary.empty()) temporaries_.push_back(temporary);
        return written;
    }

    std::string renameFile_;
    std::string renameText_;
    std::string renameProgram_;
    std::vector<std::string> temporaries_;

  private:
    uint32_t savedFlags_ = 0;
    bool pendingPresent_ = false;
    std::string pending_;
    bool madeRenameProgram_ = false;
};

// ---- A destination held by another program ---------------------------------------

TEST_F(DeferredTest, LockedDestinationIsReplacedAtTheNextStart) {
    std::string destination = In("in use.dll");
    PutFile(destination, "old");
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(destination));

    String problems;
    std::string logged;
    EXPECT_FALSE(Write(DeferredBinding(), destination, "new bytes", problems, logged))
        << "the file is not in place yet";
    EXPECT_EQ(Text(problems), "") << "a scheduled replacement is no problem";
    EXPECT_NE(Context().Flags & kFlagRestartNeeded, 0u);

    std::string temporary = TemporaryFileOf(logged);
    ASSERT_FALSE(temporary.empty()) << logged;
    EXPECT_EQ(logged, "\r\n" + std::string(kWriteFailed) + " " + destination + "\r\n" +
                          ErrorText(ERROR_SHARING_VIOLATION) + "\r\n\"" + destination +
                          "\" has been successfully registered for replacement.\r\n"
                          "Temporary file is \"" +
                          temporary + "\"\r\nReboot will be required.\r\n\r\n");
    EXPECT_EQ(Lower(temporary.substr(0, temporary.find_last_of('\\'))),
              Lower(ShortForm(Text(TemporaryDirectory()))));
    EXPECT_EQ(GetFile(temporary), "new bytes");
    EXPECT_TRUE(HasPending(Nt(temporary), "!" + Nt(destination)));
    EXPECT_EQ(GetFile(renameFile_), renameText_) << "NT with MoveFileExA leaves the rename file";

    EXPECT_EQ(holder.Release(), 0);
    EXPECT_EQ(GetFile(destination), "old") << "the locked file stays until the restart";
}

// A folder beside the file that takes no new file (the same happens where
// its path is too long for a temporary name, more than MAX_PATH - 14
// characters): the file cannot be replaced now, and is never written in
// place instead. Where the caller allows it, the replacement waits for the
// next start and the current file stays until then.
TEST_F(DeferredTest, WithoutRoomForACopyTheFileIsNotReplaceableNow) {
    const std::string folder = In("closed");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string path = folder + "\\f";
    PutFile(path, "old");
    ASSERT_TRUE(velt_tests::SetDirectoryRights(folder, true));
    struct Reopen {
        std::string folder;
        ~Reopen() { velt_tests::SetDirectoryRights(folder, false); }
    } reopen{folder};
    const String copy = TemporaryFileName(folder.c_str());
    if (!copy.IsEmpty()) {
        DeleteFileA(copy.CStr());
        GTEST_SKIP() << "the system let a new file into a folder that allows reading only";
    }

    // Not allowed to wait: the error message, the file as it was.
    String problems;
    std::string logged;
    EXPECT_FALSE(Write(DeferredBinding(), path, "new bytes", problems, logged, false));
    EXPECT_EQ(Text(problems).find("\r\n" + std::string(kWriteFailed) + " " + path + "\r\n"), 0u)
        << Text(problems);
    EXPECT_EQ(logged, "");
    EXPECT_EQ(GetFile(path), "old");

    // Allowed: scheduled from a copy in the temporary directory.
    problems.Clear();
    EXPECT_FALSE(Write(DeferredBinding(), path, "new bytes", problems, logged, true));
    EXPECT_EQ(Text(problems), "");
    const std::string temporary = TemporaryFileOf(logged);
    ASSERT_FALSE(temporary.empty()) << logged;
    EXPECT_EQ(GetFile(temporary), "new bytes");
    EXPECT_TRUE(HasPending(Nt(temporary), "!" + Nt(path)));
    EXPECT_EQ(GetFile(path), "old") << "the current file stays until the restart";
    EXPECT_NE(Context().Flags & kFlagRestartNeeded, 0u);
}

TEST_F(DeferredTest, WithoutMoveFileExTheRenameFileTakesTheReplacement) {
    std::string destination = In("in use.dll");
    PutFile(destination, "old");
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(destination));
    auto pendingBefore = velt_tests::PendingPairs();
    DeleteFileA(renameFile_.c_str());

    // Windows NT without MoveFileExA uses the rename file only where the
    // system carries it out; here it does not, and nothing is kept.
    String problems;
    std::string logged;
    EXPECT_FALSE(Write(WithoutMoveFileEx(true), destination, "v2", problems, logged));
    EXPECT_EQ(logged, "");
    EXPECT_EQ(Context().Flags & kFlagRestartNeeded, 0u);
    std::string text = Text(problems);
    const std::string copyMarker = "' for replacement with temporary file '";
    size_t copyAt = text.find(copyMarker);
    ASSERT_NE(copyAt, std::string::npos) << text;
    copyAt += copyMarker.size();
    std::string temporary = text.substr(copyAt, text.find('\'', copyAt) - copyAt);
    EXPECT_EQ(text, "\r\n" + std::string(kWriteFailed) + " " + destination + "\r\n" +
                        ErrorText(ERROR_SHARING_VIOLATION) + "\r\nFailed to register '" +
                        destination + copyMarker + temporary + "'\r\n" +
                        ErrorText(ERROR_PROC_NOT_FOUND) + "\r\n");
    EXPECT_FALSE(PathExists(temporary)) << "the unused copy is deleted";
    EXPECT_FALSE(PathExists(renameFile_));

    // With the program present, and on the older systems always.
    MakeRenameProgram();
    const DeferredSystem systems[] = {WithoutMoveFileEx(true), WithoutMoveFileEx(false)};
    for (const DeferredSystem& system : systems) {
        DeleteFileA(renameFile_.c_str());
        problems.Clear();
        Context().Flags = 0;
        EXPECT_FALSE(Write(system, destination, "v3", problems, logged));
        EXPECT_EQ(Text(problems), "");
        EXPECT_NE(Context().Flags & kFlagRestartNeeded, 0u);
        temporary = TemporaryFileOf(logged);
        ASSERT_FALSE(temporary.empty()) << logged;
        EXPECT_EQ(GetFile(temporary), "v3");
        EXPECT_EQ(GetFile(renameFile_),
                  "\r\n[rename]\r\n" + ShortForm(destination) + "=" + ShortForm(temporary));
    }
    EXPECT_EQ(velt_tests::PendingPairs(), pendingBefore) << "nothing went to the registry";
    EXPECT_EQ(holder.Release(), 0);
}

TEST_F(DeferredTest, DeletionAtRestartGoesToTheRegistryOrTheRenameFile) {
    std::string path = In("locked.txt");
    PutFile(path, "x");
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(path));

    EXPECT_FALSE(RemoveFile(path.c_str(), false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(RemoveFile(path.c_str(), true));
    EXPECT_TRUE(HasPending(Nt(path), ""));
    EXPECT_EQ(GetFile(renameFile_), renameText_);

    DeleteFileA(renameFile_.c_str());
    EXPECT_TRUE(RemoveFile(WithoutMoveFileEx(false), path.c_str(), true));
    EXPECT_EQ(GetFile(renameFile_), "\r\n[rename]\r\nNUL=" + ShortForm(path));
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_TRUE(PathExists(path)) << "nothing is deleted before the restart";

    EXPECT_FALSE(RemoveFile("", true));
    EXPECT_FALSE(RemoveFile("", false));
}

TEST_F(DeferredTest, RemovingNowClearsTheReadOnlyAttribute) {
    std::string path = In("ro.txt");
    PutFile(path, "x");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(RemoveFile(path.c_str(), false));
    EXPECT_FALSE(PathExists(path));
    EXPECT_FALSE(RemoveFile(path.c_str(), false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(DeferredTest, ScheduleReplaceRules) {
    std::string source = In("new.bin");
    std::string destination = In("old.bin");
    PutFile(source, "new");
    PutFile(destination, "old");

    SetLastError(0);
    EXPECT_FALSE(ScheduleReplace(" ", destination.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(ScheduleReplace(source.c_str(), ""));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(ScheduleReplace(In("missing.bin").c_str(), destination.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The same text: nothing to do, and nothing done.
    auto before = velt_tests::PendingPairs();
    EXPECT_TRUE(ScheduleReplace(source.c_str(), source.c_str()));
    EXPECT_EQ(velt_tests::PendingPairs(), before);
    EXPECT_EQ(GetFile(source), "new");

    // Names that differ in letter case only are one file, which stays.
    std::string upper = Scratch() + "\\NEW.BIN";
    EXPECT_TRUE(ScheduleReplace(source.c_str(), upper.c_str()));
    EXPECT_TRUE(HasPending(Nt(source), "!" + Nt(upper)));
    EXPECT_EQ(GetFile(source), "new");

    // The destination stays in use until its replacement at the next start.
    EXPECT_TRUE(ScheduleReplace(source.c_str(), destination.c_str()));
    EXPECT_TRUE(HasPending(Nt(source), "!" + Nt(destination)));
    EXPECT_EQ(GetFile(destination), "old");
    EXPECT_EQ(GetFile(source), "new");
}

TEST_F(DeferredTest, FailedSchedulingKeepsTheDestination) {
    ASSERT_FALSE(PathExists(renameProgram_));
    std::string source = In("new.bin");
    std::string destination = In("old.bin");
    PutFile(source, "new");
    PutFile(destination, "old");
    SetLastError(0);
    EXPECT_FALSE(ScheduleReplace(WithoutMoveFileEx(true), source.c_str(), destination.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetFile(destination), "old");
}

TEST_F(DeferredTest, RenameFileIsEditedInPlace) {
    struct Case {
        const char* before;  // null: no file
        std::string after;
    } cases[] = {
        {nullptr, "\r\n[rename]\r\nC:\\DST.DLL=C:\\SRC.TMP"},
        {"[boot]\r\nx=1\r\n[Rename]\r\nNUL=C:\\OLD.TXT\r\n[z]\r\n",
         "[boot]\r\nx=1\r\n[Rename]\r\nC:\\DST.DLL=C:\\SRC.TMP\r\nNUL=C:\\OLD.TXT\r\n[z]\r\n"},
        {"[boot]", "[boot]\r\n[rename]\r\nC:\\DST.DLL=C:\\SRC.TMP"},
    };
    for (const auto& c : cases) {
        if (c.before) {
            PutFile(renameFile_, c.before);
        } else {
            DeleteFileA(renameFile_.c_str());
        }
        EXPECT_TRUE(AddRenameEntry("C:\\DST.DLL", "C:\\SRC.TMP"));
        EXPECT_EQ(GetFile(renameFile_), c.after);
    }
    EXPECT_FALSE(AddRenameEntry("C:\\DST.DLL", " "));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetFile(renameFile_), cases[2].after);

    // Held by another program: the open fails and the file is as it was.
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(renameFile_));
    EXPECT_FALSE(AddRenameEntry("NUL", "C:\\X"));
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_EQ(GetFile(renameFile_), cases[2].after);
}

// An undone run takes back the lines it added to the rename file, and the
// temporary sources of its replacements; a line that another program added
// meanwhile stays, and a file the run made for its lines alone goes.
TEST_F(DeferredTest, AnUndoneRunWithdrawsOnlyItsOwnRenameLines) {
    struct Case {
        const char* before;  // null: no file
        bool other;          // another program adds NUL=C:\OTHER.TXT while the run goes on
        const char* after;   // null: no file
    } cases[] = {
        {nullptr, false, nullptr},
        {nullptr, true, "\r\n[rename]\r\nNUL=C:\\OTHER.TXT"},
        {"[boot]\r\nx=1\r\n[Rename]\r\nNUL=C:\\OLD.TXT\r\n", false,
         "[boot]\r\nx=1\r\n[Rename]\r\nNUL=C:\\OLD.TXT\r\n"},
        {"[boot]\r\nx=1\r\n[Rename]\r\nNUL=C:\\OLD.TXT\r\n", true,
         "[boot]\r\nx=1\r\n[Rename]\r\nNUL=C:\\OTHER.TXT\r\nNUL=C:\\OLD.TXT\r\n"},
    };
    const std::string product = "Velt Rename Undo " + std::to_string(GetCurrentProcessId());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "no file");
        SCOPED_TRACE(c.other);
        if (c.before) {
            PutFile(renameFile_, c.before);
        } else {
            DeleteFileA(renameFile_.c_str());
        }
        const std::string source = In("QRT1.tmp");
        PutFile(source, "new content");
        BeginJournal(product.c_str());
        ASSERT_TRUE(AddRenameEntry("C:\\DST.DLL", source.c_str()));
        ASSERT_TRUE(AddRenameEntry("NUL", "C:\\GONE.TXT"));
        if (c.other) {
            String text(GetFile(renameFile_).c_str());
            ASSERT_TRUE(AddRenameLine(text, "NUL", "C:\\OTHER.TXT"));
            PutFile(renameFile_, Text(text));
        }
        String account;
        EXPECT_TRUE(RollBackRun(account)) << Text(account);
        EXPECT_EQ(GetFile(renameFile_), c.after ? c.after : "<missing>");
        EXPECT_FALSE(PathExists(source));
    }
}

// ---- Writing an installed file ------------------------------------------------

TEST_F(DeferredTest, WrittenFileTakesTheTimeAndTheMaskedAttributes) {
    std::string fresh = In("fresh.dat");
    std::string replaced = In("replaced.dat");
    PutFile(replaced, "an older and longer content");
    DateTime time;
    time.Year = 2008;
    time.Month = 3;
    time.Day = 5;
    time.Hour = 15;
    time.Minute = 7;
    time.Second = 9;
    for (const std::string& path : {fresh, replaced}) {
        String problems;
        std::string logged;
        // 0x4000 (encrypted) lies outside the mask and is not taken.
        EXPECT_TRUE(Write(DeferredBinding(), path, "payload", problems, logged, true,
                          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | 0x4000, time));
        EXPECT_EQ(Text(problems), "");
        EXPECT_EQ(logged, "");
        EXPECT_EQ(GetFile(path), "payload");
        EXPECT_EQ(GetFileAttributesA(path.c_str()),
                  static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE))
            << path;
        FileInfo info;
        ASSERT_TRUE(FileInformation(path.c_str(), info));
        EXPECT_EQ(info.LastWriteTime.Year, 2008);
        EXPECT_EQ(info.LastWriteTime.Month, 3);
        EXPECT_EQ(info.LastWriteTime.Day, 5);
        EXPECT_EQ(info.LastWriteTime.Hour, 15);
        EXPECT_EQ(info.LastWriteTime.Minute, 7);
        EXPECT_EQ(info.LastWriteTime.Second, 9);
    }
    EXPECT_TRUE(ReplacementCopiesIn(Scratch()).empty()) << "the copy beside the file was renamed";
    EXPECT_EQ(Context().Flags & kFlagRestartNeeded, 0u);

    // Without a time of day the file keeps the time of its writing.
    time.Hour = -1;
    std::string untimed = In("untimed.dat");
    String problems;
    std::string logged;
    EXPECT_TRUE(
        Write(DeferredBinding(), untimed, "again", problems, logged, false, kKeepAttributes, time));
    FileInfo info;
    ASSERT_TRUE(FileInformation(untimed.c_str(), info));
    EXPECT_NE(info.LastWriteTime.Year, 2008);
}

TEST_F(DeferredTest, ExistingFileIsReplacedWithoutMoveFileExToo) {
    std::string path = In("plain.dat");
    PutFile(path, "old");
    String problems;
    std::string logged;
    EXPECT_TRUE(Write(WithoutMoveFileEx(false), path, "new", problems, logged));
    EXPECT_EQ(GetFile(path), "new");
    EXPECT_TRUE(ReplacementCopiesIn(Scratch()).empty());
}

TEST_F(DeferredTest, ReadOnlyDestinationNeedsTheClearingFlag) {
    std::string path = In("ro.dll");
    PutFile(path, "keep");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    if (!ReadOnlyIsEnforced(path)) {
        GTEST_SKIP() << "the system lets read-only files be opened for writing (Wine running as "
                        "root); run the tests as a non-root user to cover this case";
    }

    // Without 0x80000 all three attempts fail; a destination that was not
    // there before (as the caller saw it) and no 0x800: reported only.
    String problems;
    std::string logged;
    EXPECT_FALSE(Write(DeferredBinding(), path, "new", problems, logged, false));
    EXPECT_EQ(Text(problems), "\r\n" + std::string(kWriteFailed) + " " + path + "\r\n" +
                                  ErrorText(ERROR_ACCESS_DENIED) + "\r\n");
    EXPECT_EQ(logged, "");
    EXPECT_EQ(GetFile(path), "keep");
    EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(ReplacementCopiesIn(Scratch()).empty());

    // With it, the second attempt writes; the given attributes come after.
    Context().Flags = kFlagClearAttributesOnRetry;
    problems.Clear();
    EXPECT_TRUE(Write(DeferredBinding(), path, "new", problems, logged, true));
    EXPECT_EQ(Text(problems), "");
    EXPECT_EQ(GetFile(path), "new");
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(
        Write(DeferredBinding(), path, "newer", problems, logged, true, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFile(path), "newer");
    EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(DeferredTest, HiddenOrSystemDestinationFailsUnlessItsAttributesAreCleared) {
    // A write that empties the file with normal attributes is refused on
    // Windows for hidden and system files (Wine allows it); the writer gives
    // the same answer everywhere.
    for (DWORD attribute : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
        std::string path = In("special.sys");
        PutFile(path, "keep");
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), attribute));
        Context().Flags = 0;
        String problems;
        std::string logged;
        EXPECT_FALSE(Write(DeferredBinding(), path, "new", problems, logged, false));
        EXPECT_EQ(Text(problems), "\r\n" + std::string(kWriteFailed) + " " + path + "\r\n" +
                                      ErrorText(ERROR_ACCESS_DENIED) + "\r\n");
        EXPECT_EQ(GetFile(path), "keep");

        Context().Flags = kFlagClearAttributesOnRetry;
        problems.Clear();
        EXPECT_TRUE(Write(DeferredBinding(), path, "new", problems, logged, true));
        EXPECT_EQ(GetFile(path), "new");
        EXPECT_EQ(GetFileAttributesA(path.c_str()) & attribute, 0u);
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    }
}

TEST_F(DeferredTest, VerificationComparesWhatWasWritten) {
    Context().Flags = kFlagVerifyWrites;
    std::string path = In("checked.bin");
    std::string data(10000, 'v');  // more than one 4096-byte piece
    data[9000] = 'w';
    String problems;
    std::string logged;
    EXPECT_TRUE(Write(DeferredBinding(), path, data, problems, logged, false));
    EXPECT_EQ(GetFile(path), data);
    EXPECT_EQ(Text(problems), "");

    // The null device takes every byte and gives none back: three attempts,
    // then the failure with an empty error line and no replacement.
    Context().Flags = kFlagVerifyWrites | kFlagReplaceOnReboot;
    EXPECT_FALSE(Write(DeferredBinding(), "NUL", data, problems, logged, true));
    EXPECT_EQ(Text(problems), std::string(kWriteFailed) + " NUL\r\n\r\n");
    EXPECT_EQ(logged, "");
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(Context().Flags & kFlagRestartNeeded, 0u);
}

TEST_F(DeferredTest, MissingDirectoryIsReportedOrScheduledByTheFlag) {
    std::string path = In("no such dir\\f.dll");
    std::vector<std::string> temporaryBefore = ReplacementCopiesIn(Text(TemporaryDirectory()));

    String problems;
    std::string logged;
    EXPECT_FALSE(Write(DeferredBinding(), path, "x", problems, logged, false));
    EXPECT_EQ(Text(problems), "\r\n" + std::string(kWriteFailed) + " " + path + "\r\n" +
                                  ErrorText(ERROR_PATH_NOT_FOUND) + "\r\n");
    EXPECT_EQ(logged, "");
    EXPECT_EQ(ReplacementCopiesIn(Text(TemporaryDirectory())), temporaryBefore)
        << "no temporary copy without 0x800";
    EXPECT_EQ(Context().Flags & kFlagRestartNeeded, 0u);

    Context().Flags = kFlagReplaceOnReboot;
    problems.Clear();
    EXPECT_FALSE(Write(DeferredBinding(), path, "x", problems, logged, false));
    EXPECT_EQ(Text(problems), "");
    std::string temporary = TemporaryFileOf(logged);
    ASSERT_FALSE(temporary.empty()) << logged;
    EXPECT_TRUE(HasPending(Nt(temporary), "!" + Nt(path)));
    EXPECT_NE(Context().Flags & kFlagRestartNeeded, 0u);
    EXPECT_FALSE(PathExists(In("no such dir")));
}

TEST_F(DeferredTest, NegativeLengthIsADamagedArchive) {
    String problems;
    std::string path = In("f.bin");
    EXPECT_EXIT(
        WriteInstalledFile(path.c_str(), "x", -1, DateTime(), problems, kKeepAttributes, false),
        ::testing::ExitedWithCode(1), "Corrupt installer, code 5");
}

// Needs a nearly full drive: VELT_TEST_FULL_DISK names an empty directory on
// a drive with less than 2 MiB free (for example a 1 MiB tmpfs linked into
// the prefix as a drive letter).
TEST_F(DeferredTest, FullDiskLeavesTheExistingFileWhole) {
    char directory[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("VELT_TEST_FULL_DISK", directory, MAX_PATH)) {
        GTEST_SKIP() << "VELT_TEST_FULL_DISK is not set: no nearly full drive to write to";
    }
    velt_tests::FullDiskTurn turn;
    ASSERT_LT(FreeBytes(directory), 2u * 0x100000) << directory;
    std::string existing = std::string(directory) + "\\existing.dll";
    std::string fresh = std::string(directory) + "\\fresh.dll";
    DeleteFileA(fresh.c_str());
    PutFile(existing, "the user's file");
    std::string data(3 * 0x100000, 'f');

    String problems;
    std::string logged;
    EXPECT_FALSE(Write(DeferredBinding(), existing, data, problems, logged, false));
    std::string kept = GetFile(existing);
    EXPECT_TRUE(kept == "the user's file") << kept.size() << " bytes: " << kept.substr(0, 40);
    EXPECT_FALSE(Write(DeferredBinding(), fresh, data, problems, logged, false));
    EXPECT_FALSE(PathExists(fresh)) << "no half-written new file is left";
    EXPECT_TRUE(ReplacementCopiesIn(directory).empty());
    EXPECT_EQ(Text(problems).find("\r\n" + std::string(kWriteFailed) + " " + existing + "\r\n"), 0u)
        << Text(problems);
    DeleteFileA(existing.c_str());
    DeleteFileA(fresh.c_str());
}

// ---- Removing a tree ------------------------------------------------------------

TEST_F(DeferredTest, RemoveTreeTakesEverythingBelow) {
    std::string root = In("tree");
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((root + "\\sub").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((root + "\\sub\\deeper").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((root + "\\empty").c_str(), nullptr));
    PutFile(root + "\\a.txt", "a");
    PutFile(root + "\\sub\\ro.txt", "b");
    PutFile(root + "\\sub\\deeper\\c", "c");
    ASSERT_TRUE(SetFileAttributesA((root + "\\sub\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_TRUE(RemoveTree((root + "\\").c_str()));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_FALSE(PathExists(root));
}

TEST_F(DeferredTest, RemoveTreeGoesOnPastALockedFile) {
    std::string root = In("tree");
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((root + "\\held").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((root + "\\free").c_str(), nullptr));
    PutFile(root + "\\held\\locked.txt", "l");
    PutFile(root + "\\held\\other.txt", "o");
    PutFile(root + "\\free\\f.txt", "f");
    PutFile(root + "\\z.txt", "z");
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(root + "\\held\\locked.txt"));

    EXPECT_FALSE(RemoveTree(root.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION))
        << "the entry's own error, not the directory's";
    EXPECT_TRUE(PathExists(root + "\\held\\locked.txt"));
    EXPECT_FALSE(PathExists(root + "\\held\\other.txt"));
    EXPECT_FALSE(PathExists(root + "\\free"));
    EXPECT_FALSE(PathExists(root + "\\z.txt"));
    EXPECT_EQ(holder.Release(), 0);
}

TEST_F(DeferredTest, RemoveTreeRefusesRootsAndTheWindowsDirectory) {
    std::string windows = Text(WindowsDirectory());
    ASSERT_FALSE(windows.empty());
    std::string upper = Upper(windows);
    // Roots of a drive that does not exist: a refusal answers
    // ERROR_ACCESS_DENIED, a walk that was let through would fail otherwise.
    const std::string refused[] = {
        "",
        "C:",
        "C:\\",
        "Q:\\\\",
        "Q:\\x\\..",
        "Q:\\x\\..\\",
        "\\\\server\\share",
        "\\\\server\\share\\",
        windows,
        upper + "\\",
        windows + "\\system32\\..",
    };
    PutFile(windows + "\\velt-deferred-marker.txt", "m");
    for (const std::string& path : refused) {
        SetLastError(0);
        EXPECT_FALSE(RemoveTree(path.c_str())) << path;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << path;
    }
    EXPECT_TRUE(PathExists(windows + "\\velt-deferred-marker.txt"));
    DeleteFileA((windows + "\\velt-deferred-marker.txt").c_str());
}

}  // namespace
