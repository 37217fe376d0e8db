// The PATH change on a real system: the line in a boot file (a scratch file,
// and the boot drive's own autoexec.bat), the system environment's Path
// value with its type and the change notice, and the rights granted on a
// directory with their log lines.
#include "install/path_rights.h"

#include <gtest/gtest.h>
// windows.h first: aclapi.h relies on it.
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <optional>
#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "files_support.h"
#include "install/install_log.h"
#include "install/later_phases.h"
#include "install/run_state.h"
#include "platform/file_stream.h"
#include "platform/system_info.h"
#include "run/context.h"
#include "win/mutex_turn.h"
#include "win/security_support.h"

namespace {

using files_test::GetFile;
using files_test::PathExists;
using files_test::PutFile;

const char kEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::string Text(const String& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

std::string ShortForm(const std::string& path) {
    char buffer[MAX_PATH] = {};
    DWORD n = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(buffer, n) : path;
}

std::string Line(const std::string& directory) {
    return "PATH=%PATH%;" + ShortForm(directory) + "\r\n";
}

std::string Message(const std::string& place, const std::string& directory, bool add) {
    return "Unable to modify " + place + ".  You will need to manually " +
           (add ? "add " : "remove ") + directory + (add ? " to" : " from") +
           " the PATH environment variable.\r\n\r\n";
}

// The names in `directory` that the replacement of a file could leave behind.
std::vector<std::string> TemporaryCopies(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((directory + "\\QRT*.tmp").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(entry.cFileName);
    while (FindNextFileA(find, &entry));
    FindClose(find);
    return names;
}

// The system's Path value as raw bytes, put back whatever a test did to it.
struct RawValue {
    bool Present = false;
    DWORD Type = 0;
    std::string Bytes;
};

RawValue ReadRaw(const char* name = "Path") {
    RawValue raw;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_QUERY_VALUE, &key)) return raw;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &raw.Type, nullptr, &size) == ERROR_SUCCESS) {
        raw.Present = true;
        raw.Bytes.resize(size);
        RegQueryValueExA(key, name, nullptr, &raw.Type,
                         reinterpret_cast<BYTE*>(size ? &raw.Bytes[0] : nullptr), &size);
        raw.Bytes.resize(size);
    }
    RegCloseKey(key);
    return raw;
}

bool WriteRaw(const RawValue& raw) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_SET_VALUE, &key)) return false;
    LONG status = raw.Present ? RegSetValueExA(key, "Path", 0, raw.Type,
                                               reinterpret_cast<const BYTE*>(raw.Bytes.data()),
                                               static_cast<DWORD>(raw.Bytes.size()))
                              : RegDeleteValueA(key, "Path");
    RegCloseKey(key);
    return status == ERROR_SUCCESS || (!raw.Present && status == ERROR_FILE_NOT_FOUND);
}

RawValue StringValue(DWORD type, const std::string& text) {
    return RawValue{true, type, text + std::string(1, '\0')};
}

// The text of a string value, without its terminating zeros.
std::string TextOf(const RawValue& raw) {
    std::string text = raw.Bytes;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// Catches the change notices broadcast to the top-level windows while it lives.
class NoticeWindow {
  public:
    NoticeWindow() {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "VeltPathNoticeWindow";
        RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, windowClass.lpszClassName, "", WS_OVERLAPPED, 0, 0, 10, 10,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
        notices_.clear();
    }
    ~NoticeWindow() { DestroyWindow(window_); }
    bool Created() const { return window_ != nullptr; }
    static std::vector<std::string> notices_;

  private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_SETTINGCHANGE) {
            notices_.push_back(lParam ? reinterpret_cast<const char*>(lParam) : "<none>");
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
    HWND window_ = nullptr;
};

std::vector<std::string> NoticeWindow::notices_;

// The system's PATH and the boot drive's autoexec.bat are shared with the
// end-to-end installations: one test at a time holds them, and each puts
// back what it found.
class PathRightsTest : public files_test::ScratchTest {
  protected:
    void SetUp() override {
        files_test::ScratchTest::SetUp();
        turn_.emplace("VeltSystemPathTests", 60000);
        ASSERT_TRUE(turn_->Held());
        savedPath_ = ReadRaw();
        bootFile_ = Text(BootFilePath());
        bootFilePresent_ = PathExists(bootFile_);
        if (bootFilePresent_) bootFileText_ = GetFile(bootFile_);
        savedDirectory_ = Context().InstallDirectory;
        savedFlags2_ = Context().Flags2;
        directory_ = In("Long Directory Name");
        ASSERT_TRUE(CreateDirectoryA(directory_.c_str(), nullptr));
    }
    void TearDown() override {
        Context().InstallDirectory = savedDirectory_;
        Context().Flags2 = savedFlags2_;
        EXPECT_TRUE(WriteRaw(savedPath_));
        if (bootFilePresent_) {
            PutFile(bootFile_, bootFileText_);
        } else {
            DeleteFileA(bootFile_.c_str());
        }
        turn_.reset();
        files_test::ScratchTest::TearDown();
    }

    std::string directory_;
    std::string bootFile_;

  private:
    std::optional<velt_tests::MutexTurn> turn_;
    RawValue savedPath_;
    bool bootFilePresent_ = false;
    std::string bootFileText_;
    String savedDirectory_;
    uint32_t savedFlags2_ = 0;
};

// ---- The boot file --------------------------------------------------------------------------

TEST_F(PathRightsTest, BootFileLineUsesTheShortFormAndIsAddedOnce) {
    // The test means something only where the two forms differ.
    ASSERT_NE(ShortForm(directory_), directory_);
    const std::string file = In("autoexec.bat");
    const std::string line = Line(directory_);

    // Missing: created, with the line on a line of its own.
    EXPECT_EQ(Text(ChangeBootFilePath(file.c_str(), directory_.c_str(), true)), "");
    EXPECT_EQ(GetFile(file), "\r\n" + line);
    EXPECT_EQ(Text(ChangeBootFilePath(file.c_str(), directory_.c_str(), true)), "");
    EXPECT_EQ(GetFile(file), "\r\n" + line);

    // A last line without a line break keeps its own line.
    PutFile(file, "@ECHO OFF");
    EXPECT_EQ(Text(ChangeBootFilePath(file.c_str(), directory_.c_str(), true)), "");
    EXPECT_EQ(GetFile(file), "@ECHO OFF\r\n" + line);
    EXPECT_TRUE(TemporaryCopies(Scratch()).empty());
}

TEST_F(PathRightsTest, BootFileLineIsRemovedAlsoWithoutItsLineBreak) {
    const std::string file = In("autoexec.bat");
    std::string line = Line(directory_);
    PutFile(file, "@ECHO OFF\r\n" + line + "SET X=1\r\n");
    EXPECT_EQ(Text(ChangeBootFilePath(file.c_str(), directory_.c_str(), false)), "");
    EXPECT_EQ(GetFile(file), "@ECHO OFF\r\nSET X=1\r\n");

    std::string last = line.substr(0, line.size() - 2);
    PutFile(file, "@ECHO OFF\r\n" + last);
    EXPECT_EQ(Text(ChangeBootFilePath(file.c_str(), directory_.c_str(), false)), "");
    EXPECT_EQ(GetFile(file), "@ECHO OFF\r\n");

    // Nothing to remove: the file stays as it is.
    EXPECT_EQ(Text(ChangeBootFilePath(file.c_str(), directory_.c_str(), false)), "");
    EXPECT_EQ(GetFile(file), "@ECHO OFF\r\n");
    EXPECT_TRUE(TemporaryCopies(Scratch()).empty());
}

TEST_F(PathRightsTest, BootFileThatCannotBeOpenedGivesTheMessage) {
    // Removing never creates the file.
    const std::string missing = In("autoexec.bat");
    EXPECT_EQ(Text(ChangeBootFilePath(missing.c_str(), directory_.c_str(), false)),
              Message(missing, directory_, false));
    EXPECT_FALSE(PathExists(missing));

    // Adding where no file can be made.
    const std::string nowhere = In("missing\\autoexec.bat");
    EXPECT_EQ(Text(ChangeBootFilePath(nowhere.c_str(), directory_.c_str(), true)),
              Message(nowhere, directory_, true));

    // A read-only file is not written over.
    const std::string locked = In("readonly.bat");
    PutFile(locked, "@ECHO OFF\r\n");
    ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Text(ChangeBootFilePath(locked.c_str(), directory_.c_str(), true)),
              Message(locked, directory_, true));
    EXPECT_EQ(GetFile(locked), "@ECHO OFF\r\n");
    SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(PathRightsTest, ReplacedBootFileKeepsItsHiddenAttribute) {
    const std::string file = In("autoexec.bat");
    PutFile(file, "@ECHO OFF\r\n");
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(Text(ChangeBootFilePath(file.c_str(), directory_.c_str(), true)), "");
    EXPECT_EQ(GetFile(file), "@ECHO OFF\r\n" + Line(directory_));
    EXPECT_TRUE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ---- The system environment ---------------------------------------------------------------

TEST_F(PathRightsTest, PathValueKeepsItsTypeAndGetsTheEntryOnce) {
    for (DWORD type : {static_cast<DWORD>(REG_EXPAND_SZ), static_cast<DWORD>(REG_SZ)}) {
        SCOPED_TRACE(type);
        const std::string before = "%SystemRoot%\\system32;C:\\Tools";
        ASSERT_TRUE(WriteRaw(StringValue(type, before)));
        NoticeWindow window;
        ASSERT_TRUE(window.Created());

        EXPECT_EQ(Text(ChangeEnvironmentPath(directory_.c_str(), true)), "");
        RawValue after = ReadRaw();
        EXPECT_EQ(after.Type, type);
        EXPECT_EQ(TextOf(after), before + ";" + directory_);
        ASSERT_EQ(NoticeWindow::notices_.size(), 1u);
        if (UnderWine()) {
            // Wine 8 delivers an ANSI broadcast of this message with its text
            // garbled (a direct send, or the wide form, arrives intact): only
            // the arrival can be seen here.
            EXPECT_NE(NoticeWindow::notices_[0], "<none>");
        } else {
            EXPECT_EQ(NoticeWindow::notices_[0], "Environment");
        }

        // Once only, whatever the letter case or a trailing backslash.
        std::string other = directory_ + "\\";
        CharUpperA(&other[0]);
        EXPECT_EQ(Text(ChangeEnvironmentPath(other.c_str(), true)), "");
        EXPECT_EQ(TextOf(ReadRaw()), before + ";" + directory_);
        // Nothing changed, nothing announced.
        EXPECT_EQ(NoticeWindow::notices_.size(), 1u);

        EXPECT_EQ(Text(ChangeEnvironmentPath(directory_.c_str(), false)), "");
        after = ReadRaw();
        EXPECT_EQ(after.Type, type);
        EXPECT_EQ(TextOf(after), before);
        EXPECT_EQ(NoticeWindow::notices_.size(), 2u);
    }
}

TEST_F(PathRightsTest, RemovalLeavesEveryOtherEntryAndSeparator) {
    const std::string before = "C:\\A;;" + directory_ + "\\;C:\\B;";
    ASSERT_TRUE(WriteRaw(StringValue(REG_EXPAND_SZ, before)));
    EXPECT_EQ(Text(ChangeEnvironmentPath(directory_.c_str(), false)), "");
    EXPECT_EQ(TextOf(ReadRaw()), "C:\\A;;C:\\B;");
}

TEST_F(PathRightsTest, MissingPathValueIsCreatedAsExpandableText) {
    ASSERT_TRUE(WriteRaw(RawValue{}));
    // Nothing to remove from a missing value.
    EXPECT_EQ(Text(ChangeEnvironmentPath(directory_.c_str(), false)), "");
    EXPECT_FALSE(ReadRaw().Present);

    EXPECT_EQ(Text(ChangeEnvironmentPath(directory_.c_str(), true)), "");
    RawValue after = ReadRaw();
    ASSERT_TRUE(after.Present);
    EXPECT_EQ(after.Type, static_cast<DWORD>(REG_EXPAND_SZ));
    // Stored with its terminating zero.
    EXPECT_EQ(after.Bytes, directory_ + std::string(1, '\0'));
}

TEST_F(PathRightsTest, PathValueOfAnotherTypeIsLeftAloneWithTheMessage) {
    RawValue number{true, REG_DWORD, std::string("\x01\x02\x03\x04", 4)};
    ASSERT_TRUE(WriteRaw(number));
    const std::string place =
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    EXPECT_EQ(Text(ChangeEnvironmentPath(directory_.c_str(), true)),
              Message(place, directory_, true));
    RawValue after = ReadRaw();
    EXPECT_EQ(after.Type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(after.Bytes, number.Bytes);
}

// ---- The installation's and the uninstallation's entry points -----------------------------

TEST_F(PathRightsTest, AddAndRemoveChangeTheBootDrivesFileAndTheSystemPath) {
    char bootDir[MAX_PATH] = {};
    DWORD size = sizeof bootDir;
    HKEY setup = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Setup", 0,
                      KEY_QUERY_VALUE, &setup) == ERROR_SUCCESS) {
        RegQueryValueExA(setup, "BootDir", nullptr, nullptr, reinterpret_cast<BYTE*>(bootDir),
                         &size);
        RegCloseKey(setup);
    }
    const char first = bootDir[0];
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    const char drive = letter && bootDir[1] == ':' ? static_cast<char>(first & ~0x20) : 'C';
    EXPECT_EQ(bootFile_, std::string(1, drive) + ":\\autoexec.bat");

    const std::string before = "C:\\windows\\system32;C:\\windows";
    ASSERT_TRUE(WriteRaw(StringValue(REG_EXPAND_SZ, before)));
    PutFile(bootFile_, "@ECHO OFF\r\n");
    Context().InstallDirectory = directory_.c_str();

    const uint32_t both = kPathAddedBootFile | kPathAddedEnvironment;
    RunPathAdditions() = 0;
    EXPECT_EQ(Text(AddInstallDirectoryToPath()), "");
    EXPECT_EQ(RunPathAdditions(), IsNt() ? both : kPathAddedBootFile);
    // The second run finds both entries: it adds nothing of its own.
    RunPathAdditions() = 0;
    EXPECT_EQ(Text(AddInstallDirectoryToPath()), "");
    EXPECT_EQ(RunPathAdditions(), 0u);
    EXPECT_EQ(GetFile(bootFile_), "@ECHO OFF\r\n" + Line(directory_));
    if (UnderWine()) {
        ASSERT_TRUE(IsNt());
    }
    EXPECT_EQ(TextOf(ReadRaw()), IsNt() ? before + ";" + directory_ : before);

    // Only the places named go.
    EXPECT_EQ(Text(RemoveInstallDirectoryFromPath(directory_.c_str(), kPathAddedBootFile)), "");
    EXPECT_EQ(GetFile(bootFile_), "@ECHO OFF\r\n");
    EXPECT_EQ(TextOf(ReadRaw()), IsNt() ? before + ";" + directory_ : before);
    EXPECT_EQ(Text(RemoveInstallDirectoryFromPath(directory_.c_str(), both)), "");
    EXPECT_EQ(TextOf(ReadRaw()), before);

    if (!IsNt()) return;
    // On the NT family a missing boot file is neither made nor missed.
    DeleteFileA(bootFile_.c_str());
    RunPathAdditions() = 0;
    EXPECT_EQ(Text(AddInstallDirectoryToPath()), "");
    EXPECT_FALSE(PathExists(bootFile_));
    EXPECT_EQ(RunPathAdditions(), kPathAddedEnvironment);
    EXPECT_EQ(TextOf(ReadRaw()), before + ";" + directory_);
    EXPECT_EQ(Text(RemoveInstallDirectoryFromPath(directory_.c_str(), both)), "");
    EXPECT_FALSE(PathExists(bootFile_));
    EXPECT_EQ(TextOf(ReadRaw()), before);
}

// ---- Directory rights ---------------------------------------------------------------------

// Whether the DACL of `directory` holds an allowing entry for BUILTIN\Users
// with full access, inherited by files and folders.
bool UsersHaveFullAccess(const std::string& directory) {
    const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    for (const ACCESS_ALLOWED_ACE& ace : velt_tests::UsersEntries(directory)) {
        if ((ace.Header.AceFlags & inherit) == inherit &&
            (ace.Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) {
            return true;
        }
    }
    return false;
}

TEST_F(PathRightsTest, RightsAreGrantedAndLoggedOnlyWithTheFlag) {
    const std::string logBefore = Text(RunLog().Text());
    Context().Flags2 = 0;
    GrantDirectoryRights(directory_.c_str());
    EXPECT_EQ(Text(RunLog().Text()), logBefore);

    Context().Flags2 = kFlag2GrantRights;
    GrantDirectoryRights(directory_.c_str());
    EXPECT_EQ(Text(RunLog().Text()),
              logBefore + "Granting rights to directory \"" + directory_ + "\"...OK\r\n");
    if (UnderWine()) {
        // Wine answers 0 at every step but keeps a DACL only as Unix mode
        // bits: the entry for Users does not come back.
        EXPECT_FALSE(UsersHaveFullAccess(directory_));
    } else {
        EXPECT_TRUE(UsersHaveFullAccess(directory_));
    }
}

TEST_F(PathRightsTest, RightsOnAMissingDirectoryLogCode3) {
    const std::string logBefore = Text(RunLog().Text());
    Context().Flags2 = kFlag2GrantRights;
    const std::string missing = In("missing");
    GrantDirectoryRights(missing.c_str());
    EXPECT_EQ(Text(RunLog().Text()), logBefore + "Granting rights to directory \"" + missing +
                                         "\"...FAIL code 3: " + Text(SystemErrorText(3)) + "\r\n");
    EXPECT_FALSE(Text(SystemErrorText(3)).empty());
}

}  // namespace
