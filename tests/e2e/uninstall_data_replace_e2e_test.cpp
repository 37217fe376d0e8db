// "Uninstall.DAT" is never rewritten in place: a reinstallation and the
// uninstaller's rewrite after a partial removal each put a complete new file
// in the old one's place (a new file index), with the expected content and
// no copy left beside it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "writer/payload_writer.h"

namespace {

using e2e::Quoted;
using e2e::ReadText;
using e2e::TempDirectory;

// The system's index of the file; 0 when it cannot be read.
unsigned long long FileIndex(const std::string& path) {
    HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info = {};
    BOOL read = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return read ? static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow
                : 0;
}

// The directory holds no temporary file, as a copy left behind would be.
testing::AssertionResult NoCopyBeside(const std::string& directory) {
    for (const std::string& line : e2e::DirectoryListing(directory)) {
        if (line.find(".tmp") != std::string::npos) {
            return testing::AssertionFailure() << line << " in " << directory;
        }
    }
    return testing::AssertionSuccess();
}

TEST(UninstallDataFile, ReinstallationAndTheUninstallersRewriteReplaceItWhole) {
    const std::string unique = std::to_string(GetCurrentProcessId());
    const std::string product = "Velt Data Replace " + unique;
    const std::string root = TempDirectory() + "velt-data-replace-" + unique;
    const std::string directory = root + "\\My Program";
    const std::string uninstallDirectory = directory + "\\Uninst";
    const std::string dataFile = uninstallDirectory + "\\Uninstall.DAT";
    const std::string installer = root + "\\setup.exe";
    const std::string keyPath =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product;
    e2e::RemoveTree(root);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath.c_str());
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));

    veltpack::Settings settings = e2e::TestSettings();
    settings.ProductName = product;
    settings.Flags = kFlagUninstallSupport;
    settings.Flags2 = kFlag2NoWelcome;
    settings.UninstallSubdirectory = "Uninst";
    settings.UninstallerName = "unins.exe";
    std::vector<veltpack::PayloadFile> files;
    for (const char* name : {"a.txt", "sub\\b.txt", "sub\\c.txt"}) {
        veltpack::PayloadFile f;
        f.Name = name;
        f.Data.assign(f.Name.begin(), f.Name.end());
        files.push_back(f);
    }
    veltpack::WriteInstallerAndVolumes(
        installer, veltpack::BuildPayloadInstaller(e2e::ReadBytes(e2e::StubPath()), settings, files,
                                                   veltpack::PayloadBuild()));
    const std::string install = Quoted(installer) + " /a /d:\"" + directory + "\"";
    ASSERT_TRUE(e2e::ExpectSilentEnd(installer, install, 30000));
    const std::string first = ReadText(dataFile);
    const unsigned long long firstIndex = FileIndex(dataFile);
    ASSERT_NE(firstIndex, 0u);
    const std::string listed = directory + "\\sub\\b.txt\r\n";
    ASSERT_NE(first.find(listed), std::string::npos) << first;

    ASSERT_TRUE(e2e::ExpectSilentEnd(installer, install, 30000));
    EXPECT_EQ(ReadText(dataFile), first);
    EXPECT_NE(FileIndex(dataFile), firstIndex);
    EXPECT_TRUE(NoCopyBeside(uninstallDirectory));

    // A file held open stays, and the uninstaller writes the list anew with it alone.
    const std::string held = directory + "\\sub\\b.txt";
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const unsigned long long secondIndex = FileIndex(dataFile);
    {
        robot::Child child;
        ASSERT_TRUE(
            child.Start(directory + "\\Uninst\\unins.exe",
                        Quoted(directory + "\\Uninst\\unins.exe") + " /a /u:\"" + product + "\""));
        DWORD exitCode = 0;
        ASSERT_TRUE(child.WaitForExit(&exitCode, 30000));
        EXPECT_EQ(exitCode, 1u);
    }
    CloseHandle(holder);
    const std::string rewritten = ReadText(dataFile);
    EXPECT_EQ(rewritten.substr(0, held.size() + 2), held + "\r\n") << rewritten;
    EXPECT_EQ(rewritten.find(directory + "\\a.txt"), std::string::npos) << rewritten;
    EXPECT_NE(FileIndex(dataFile), secondIndex);
    EXPECT_TRUE(NoCopyBeside(uninstallDirectory));

    e2e::RemoveTree(root);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath.c_str());
}

}  // namespace
