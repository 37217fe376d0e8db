// Installations that put their directory on the PATH (the boot drive's
// autoexec.bat and the system environment's Path value) and that grant the
// Users group rights on their directories, run from installers built from
// the real stub.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/scratch.h"
#include "e2e/stub_run.h"
#include "win/mutex_turn.h"
#include "win/system_paths.h"

namespace {

using e2e::Exists;
using e2e::Quoted;
using e2e::ReadText;
using e2e::ScratchInstallation;
using e2e::WriteText;
using veltpack::Settings;

const char kEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string ShortForm(const std::string& path) {
    char buffer[MAX_PATH] = {};
    DWORD n = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(buffer, n) : path;
}

// The Path value of the system environment: its bytes and type.
struct PathValue {
    bool Present = false;
    DWORD Type = 0;
    std::string Bytes;
};

PathValue ReadPathValue() {
    PathValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_QUERY_VALUE, &key)) return value;
    DWORD size = 0;
    if (RegQueryValueExA(key, "Path", nullptr, &value.Type, nullptr, &size) == ERROR_SUCCESS) {
        value.Present = true;
        value.Bytes.resize(size);
        RegQueryValueExA(key, "Path", nullptr, &value.Type,
                         reinterpret_cast<BYTE*>(size ? &value.Bytes[0] : nullptr), &size);
        value.Bytes.resize(size);
    }
    RegCloseKey(key);
    return value;
}

void WritePathValue(const PathValue& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_SET_VALUE, &key)) return;
    if (value.Present) {
        RegSetValueExA(key, "Path", 0, value.Type,
                       reinterpret_cast<const BYTE*>(value.Bytes.data()),
                       static_cast<DWORD>(value.Bytes.size()));
    } else {
        RegDeleteValueA(key, "Path");
    }
    RegCloseKey(key);
}

// The Path value's entries.
std::vector<std::string> Entries(const PathValue& value) {
    std::string text = value.Bytes;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::vector<std::string> entries;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(';', start);
        entries.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return entries;
        start = end + 1;
    }
}

// The boot drive's autoexec.bat and the system's Path value belong to every
// test that changes them: one at a time, each putting back what it found.
class SystemPathTest : public testing::Test {
  protected:
    void SetUp() override {
        turn_.emplace("VeltSystemPathTests", 120000);
        ASSERT_TRUE(turn_->Held());
        char bootDir[MAX_PATH] = {};
        DWORD size = sizeof bootDir;
        HKEY setup = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Setup",
                          0, KEY_QUERY_VALUE, &setup) == ERROR_SUCCESS) {
            RegQueryValueExA(setup, "BootDir", nullptr, nullptr, reinterpret_cast<BYTE*>(bootDir),
                             &size);
            RegCloseKey(setup);
        }
        const char first = bootDir[0];
        const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
        bootFile_ =
            std::string(1, letter && bootDir[1] == ':' ? first & ~0x20 : 'C') + ":\\autoexec.bat";
        bootFilePresent_ = Exists(bootFile_);
        if (bootFilePresent_) bootFileText_ = ReadText(bootFile_);
        savedPath_ = ReadPathValue();
    }
    void TearDown() override {
        WritePathValue(savedPath_);
        if (bootFilePresent_) {
            WriteText(bootFile_, bootFileText_);
        } else {
            DeleteFileA(bootFile_.c_str());
        }
        turn_.reset();
    }

    std::string bootFile_;
    std::string bootFileText_;
    bool bootFilePresent_ = false;
    PathValue savedPath_;

  private:
    std::optional<velt_tests::MutexTurn> turn_;
};

TEST_F(SystemPathTest, AddToPathPutsTheDirectoryInOnceAlsoOnASecondInstallation) {
    ScratchInstallation installation("path-twice");
    Settings s = e2e::TestSettings();
    installation.Describe(s);
    s.Flags |= kFlagAddToPath;
    e2e::BuildInstaller(installation.Installer(), s);
    ASSERT_TRUE(WriteText(bootFile_, "@ECHO OFF"));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(
            installation.InstallsSilently());
        // Each run checks for a log of one block: the next run writes its own.
        DeleteFileA(installation.File("Install.LOG").c_str());

        const std::string line = "PATH=%PATH%;" + ShortForm(installation.Directory()) + "\r\n";
        EXPECT_EQ(ReadText(bootFile_), "@ECHO OFF\r\n" + line);

        // The NT family reads no PATH from autoexec.bat: the system's value has it too.
        PathValue after = ReadPathValue();
        std::vector<std::string> entries = Entries(after);
        std::vector<std::string> expected = Entries(savedPath_);
        if (!savedPath_.Present) expected.clear();
        expected.push_back(installation.Directory());
        EXPECT_EQ(entries, expected);
        EXPECT_EQ(after.Type, savedPath_.Present ? savedPath_.Type : REG_EXPAND_SZ);
    }
}

TEST_F(SystemPathTest, WithoutTheFlagNeitherPlaceChanges) {
    ScratchInstallation installation("path-none");
    Settings s = e2e::TestSettings();
    installation.Describe(s);
    e2e::BuildInstaller(installation.Installer(), s);
    ASSERT_TRUE(WriteText(bootFile_, "@ECHO OFF\r\n"));
    ASSERT_TRUE(
        installation.InstallsSilently());
    EXPECT_EQ(ReadText(bootFile_), "@ECHO OFF\r\n");
    PathValue after = ReadPathValue();
    EXPECT_EQ(after.Bytes, savedPath_.Bytes);
}

// The uninstaller takes out exactly what the installation put in: the line
// and the Path value's entry, the other lines and entries as they were.
TEST_F(SystemPathTest, UninstallationRemovesTheLineAndTheEntry) {
    ScratchInstallation installation("path-undo");
    Settings s = e2e::TestSettings();
    installation.Describe(s);
    s.Flags |= kFlagAddToPath | kFlagUninstallSupport;
    s.UninstallerName = "remove.exe";
    e2e::BuildInstaller(installation.Installer(), s);
    ASSERT_TRUE(WriteText(bootFile_, "@ECHO OFF\r\nSET X=1\r\n"));
    ASSERT_TRUE(
        installation.InstallsSilently());
    ASSERT_NE(ReadText(bootFile_), "@ECHO OFF\r\nSET X=1\r\n");
    ASSERT_NE(ReadPathValue().Bytes, savedPath_.Bytes);

    ASSERT_TRUE(
        e2e::ExpectUninstallsSilently(installation.File("remove.exe"), installation.ProductName()));
    EXPECT_EQ(ReadText(bootFile_), "@ECHO OFF\r\nSET X=1\r\n");
    PathValue after = ReadPathValue();
    EXPECT_EQ(Entries(after),
              savedPath_.Present ? Entries(savedPath_) : std::vector<std::string>{""});
    EXPECT_EQ(after.Type, savedPath_.Present ? savedPath_.Type : REG_EXPAND_SZ);
}

// --- Directory rights ----------------------------------------------------------------------

struct RightsCase {
    const char* Name;
    uint32_t Flags;
    uint32_t Flags2;
    bool Granted;  // lines for the installation directory and any shared directory
};

void PrintTo(const RightsCase& c, std::ostream* out) {
    *out << c.Name;
}

class DirectoryRights : public testing::TestWithParam<RightsCase> {};

std::string GrantLine(const std::string& directory) {
    return "Granting rights to directory \"" + directory + "\"...OK\r\n";
}

TEST_P(DirectoryRights, AreLoggedForEachDirectoryOnlyWithTheFlag) {
    const RightsCase& c = GetParam();
    ScratchInstallation installation(std::string("rights-") + c.Name);
    Settings s = e2e::TestSettings();
    installation.Describe(s);
    s.Flags |= c.Flags;
    s.Flags2 |= c.Flags2;
    e2e::BuildInstaller(installation.Installer(), s);
    ASSERT_TRUE(
        installation.InstallsSilently());
    const std::string log = ReadText(installation.File("Install.LOG"));
    // Wine answers 0 at every step of the rights change (the entry itself
    // is not kept, which the Windows tests show).
    int expected = 0;
    if (c.Granted) {
        EXPECT_EQ(Count(log, GrantLine(installation.Directory())), 1) << log;
        ++expected;
    }
    if (c.Granted && (c.Flags & kFlagUninstallSupport)) {
        // With uninstall support the shared directory is the product's
        // folder under the common files folder.
        const std::string common = velt_tests::FolderOf("%CommonProgramFiles%");
        ASSERT_FALSE(common.empty());
        const std::string shared = common + "\\" + installation.ProductName();
        EXPECT_EQ(Count(log, GrantLine(shared)), 1) << log;
        ++expected;
    }
    EXPECT_EQ(Count(log, "Granting rights"), expected) << log;
}

INSTANTIATE_TEST_SUITE_P(Flags, DirectoryRights,
                         testing::Values(RightsCase{"Granted", 0, kFlag2GrantRights, true},
                                         RightsCase{"GrantedWithSharedDirectory",
                                                    kFlagUninstallSupport, kFlag2GrantRights, true},
                                         RightsCase{"NotAsked", kFlagUninstallSupport, 0, false}));

// With the rights option the uninstall directory gets rights of its own, so
// that the users' full control of the installation directory never reaches
// the uninstaller and its data file. Wine answers 0 and keeps no entry (the
// Windows tests read back what is set); the log shows the step was taken.
TEST(UninstallDirectoryRights, AreProtectedOnlyInAFolderOfTheirOwnWithTheFlag) {
    struct Case {
        const char* Name;
        uint32_t Flags2;
        const char* Subdirectory;
        const char* Line;  // "<uninstall>" stands for the uninstall directory; null: none
    } cases[] = {
        {"protected", kFlag2GrantRights, "Uninst",
         "Protecting directory \"<uninstall>\"...OK\r\n"},
        {"no folder of its own", kFlag2GrantRights, "",
         "The uninstall directory \"<uninstall>\" shares the rights granted to users\r\n"},
        {"not asked", 0, "Uninst", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchInstallation installation(std::string("unrights-") +
                                         (c.Line ? c.Subdirectory : "no"));
        Settings s = e2e::TestSettings();
        installation.Describe(s);
        s.Flags |= kFlagUninstallSupport;
        s.Flags2 |= c.Flags2;
        s.UninstallSubdirectory = c.Subdirectory;
        s.UninstallerName = "remove.exe";
        e2e::BuildInstaller(installation.Installer(), s);
        ASSERT_TRUE(
            e2e::ExpectSilentEnd(installation.Installer().Path(), installation.AutomaticRun()));
        const std::string uninstall =
            *c.Subdirectory ? installation.File(c.Subdirectory) : installation.Directory();
        const std::string log = ReadText(uninstall + "\\Install.LOG");
        ASSERT_FALSE(log.empty());
        if (c.Line) {
            std::string line = c.Line;
            line.replace(line.find("<uninstall>"), 11, uninstall);
            EXPECT_EQ(Count(log, line), 1) << log;
        } else {
            EXPECT_EQ(Count(log, "Protecting"), 0) << log;
            EXPECT_EQ(Count(log, "shares the rights"), 0) << log;
        }
    }
}

}  // namespace
