// The uninstaller's removal of the whole installation directory (Flags
// 0x400) end to end: an installation in a folder of its own goes with
// everything in it, files added after the installation included; a
// registration whose location is a folder of the user's (the documents
// folder, the desktop, the profile above them), however it is spelled,
// leaves that folder and the user's files in it alone.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "core/uninstall_data.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "writer/payload_writer.h"

namespace {

using e2e::Exists;
using e2e::Quoted;
using e2e::ReadText;
using e2e::StartWithTemp;
using e2e::TempDirectory;
using e2e::WriteText;

std::string KeyPathOf(const std::string& product) {
    return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product;
}

bool KeyExists(const std::string& product) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPathOf(product).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// Runs `uninstaller` automatically for `product` with `scripts` as its
// temporary directory, and waits until it has ended and the script it
// leaves has deleted the uninstaller, its directory and itself.
testing::AssertionResult UninstallAutomatically(const std::string& uninstaller,
                                                const std::string& product,
                                                const std::string& scripts) {
    robot::Child child;
    testing::AssertionResult step = StartWithTemp(
        child, uninstaller, Quoted(uninstaller) + " /a /u:\"" + product + "\"", scripts);
    if (!step) return step;
    DWORD exitCode = 0;
    if (!(step = child.WaitForExit(&exitCode, 30000))) return step;
    if (exitCode != 1) return testing::AssertionFailure() << "exit code " << exitCode;
    const std::string uninstallDirectory = uninstaller.substr(0, uninstaller.rfind('\\'));
    const DWORD deadline = GetTickCount() + 20000;
    while (Exists(uninstaller) || Exists(uninstallDirectory) ||
           !e2e::DirectoryListing(scripts).empty()) {
        if (static_cast<LONG>(GetTickCount() - deadline) > 0) {
            return testing::AssertionFailure() << "the uninstaller or its script stayed";
        }
        Sleep(50);
    }
    return testing::AssertionSuccess();
}

TEST(UninstallWholeDirectory, InstallationInAFolderOfItsOwnGoesWithEverythingInIt) {
    const std::string unique = std::to_string(GetCurrentProcessId());
    const std::string product = "Velt Whole Directory " + unique;
    const std::string root = TempDirectory() + "velt-whole-" + unique;
    const std::string directory = root + "\\My Program";
    const std::string installer = root + "\\setup.exe";
    const std::string scripts = root + "\\tmp dir";
    e2e::RemoveTree(root);
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(scripts.c_str(), nullptr));

    veltpack::Settings settings = e2e::TestSettings();
    settings.ProductName = product;
    settings.Flags = kFlagUninstallSupport | kFlagRemoveWholeDirectory;
    settings.Flags2 = kFlag2NoWelcome;
    settings.UninstallSubdirectory = "Uninst";
    settings.UninstallerName = "unins.exe";
    std::vector<veltpack::PayloadFile> files;
    for (int i = 0; i < 12; ++i) {
        veltpack::PayloadFile f;
        f.Name = "d" + std::to_string(i % 3) + (i % 2 ? "\\deep" : "") + "\\f" + std::to_string(i) +
                 ".txt";
        const std::string text = "file " + std::to_string(i);
        f.Data.assign(text.begin(), text.end());
        files.push_back(f);
    }
    veltpack::WriteInstallerAndVolumes(
        installer, veltpack::BuildPayloadInstaller(e2e::ReadBytes(e2e::StubPath()), settings, files,
                                                   veltpack::PayloadBuild()));
    ASSERT_TRUE(
        e2e::ExpectSilentEnd(installer, Quoted(installer) + " /a /d:\"" + directory + "\"", 30000));
    for (const veltpack::PayloadFile& f : files) ASSERT_TRUE(Exists(directory + "\\" + f.Name));
    // What the program made later, which no list names.
    ASSERT_TRUE(CreateDirectoryA((directory + "\\cache").c_str(), nullptr));
    ASSERT_TRUE(WriteText(directory + "\\cache\\made later.dat", "later"));
    ASSERT_TRUE(WriteText(directory + "\\d0\\settings.ini", "[x]"));

    ASSERT_TRUE(UninstallAutomatically(directory + "\\Uninst\\unins.exe", product, scripts));
    EXPECT_FALSE(Exists(directory)) << testing::PrintToString(e2e::DirectoryListing(directory));
    EXPECT_FALSE(KeyExists(product));
    EXPECT_TRUE(Exists(installer));

    e2e::RemoveTree(root);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, KeyPathOf(product).c_str());
}

// A registration written by hand, as an installation into `location` would
// leave it with Flags 0x400: the uninstaller in a subdirectory of its own
// there, an empty list in "Uninstall.DAT", and the key.
class UserFolderRegistration {
  public:
    UserFolderRegistration(const std::string& location, const std::string& tag)
        : location_(location) {
        const std::string unique = tag + "-" + std::to_string(GetCurrentProcessId());
        product_ = "Velt User Folder " + unique;
        subdirectory_ = "Velt Uninst " + unique;
        scripts_ = TempDirectory() + "velt-user-folder-scripts-" + unique;
        Clean();
        CreateDirectoryA(scripts_.c_str(), nullptr);
    }
    ~UserFolderRegistration() { Clean(); }
    UserFolderRegistration(const UserFolderRegistration&) = delete;
    UserFolderRegistration& operator=(const UserFolderRegistration&) = delete;

    std::string UninstallDirectory() const { return location_ + "\\" + subdirectory_; }
    std::string Uninstaller() const { return UninstallDirectory() + "\\unins.exe"; }
    const std::string& Product() const { return product_; }
    const std::string& Scripts() const { return scripts_; }

    testing::AssertionResult Register(const std::string& installLocation) const {
        if (!CreateDirectoryA(UninstallDirectory().c_str(), nullptr) ||
            !CopyFileA(e2e::StubPath().c_str(), Uninstaller().c_str(), FALSE)) {
            return testing::AssertionFailure() << "no uninstaller in " << UninstallDirectory();
        }
        String data = BuildUninstallData("", "~15\r\nUninstalled\r\n", "");
        if (!WriteText(UninstallDirectory() + "\\Uninstall.DAT",
                       std::string(data.CStr(), static_cast<size_t>(data.Length())))) {
            return testing::AssertionFailure() << "no Uninstall.DAT";
        }
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPathOf(product_).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return testing::AssertionFailure() << "no key";
        }
        const std::string flags =
            std::to_string(kFlagRemoveWholeDirectory | kFlagNoBackgroundWindow);
        const std::pair<const char*, std::string> values[] = {
            {"DisplayName", product_},
            {"InstallLocation", installLocation},
            {"ProductFlags", flags},
            {"UninstallSubdir", subdirectory_},
            {"UninstallString", Quoted(Uninstaller()) + " /u:\"" + product_ + "\""},
        };
        for (const auto& v : values) {
            RegSetValueExA(key, v.first, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.second.c_str()),
                           static_cast<DWORD>(v.second.size() + 1));
        }
        RegCloseKey(key);
        return testing::AssertionSuccess();
    }

  private:
    void Clean() const {
        e2e::RemoveTree(UninstallDirectory());
        e2e::RemoveTree(scripts_);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, KeyPathOf(product_).c_str());
    }

    std::string location_;
    std::string product_;
    std::string subdirectory_;
    std::string scripts_;
};

std::string ShellFolder(int csidl) {
    char path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, path, csidl, TRUE)) return std::string();
    return path;
}

std::string Upper(std::string text) {
    CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

TEST(UninstallWholeDirectory, UserFoldersAndTheFoldersAboveThemStay) {
    const std::string documents = ShellFolder(CSIDL_PERSONAL);
    const std::string desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
    ASSERT_FALSE(documents.empty());
    ASSERT_FALSE(desktop.empty());
    const std::string profile = documents.substr(0, documents.rfind('\\'));
    struct Case {
        const char* tag;
        std::string folder;    // where the user's file and the uninstaller lie
        std::string location;  // "InstallLocation", a spelling of that folder
        // Whether the whole listing is compared: the profile holds the
        // temporary directory, which other tests change meanwhile.
        bool wholeListing;
    } cases[] = {
        {"documents", documents, documents, true},
        {"desktop", desktop, desktop + "\\", true},
        {"profile", profile, Upper(profile), false},
        {"dot", documents, documents + "\\.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const std::string userFile =
            c.folder + "\\velt user file " + std::to_string(GetCurrentProcessId()) + ".txt";
        ASSERT_TRUE(WriteText(userFile, "the user's own words"));
        {
            UserFolderRegistration registration(c.folder, c.tag);
            const std::vector<std::string> before = e2e::DirectoryListing(c.folder);
            ASSERT_TRUE(registration.Register(c.location));
            ASSERT_TRUE(UninstallAutomatically(registration.Uninstaller(), registration.Product(),
                                               registration.Scripts()));
            EXPECT_FALSE(KeyExists(registration.Product()));
            EXPECT_EQ(ReadText(userFile), "the user's own words");
            EXPECT_TRUE(Exists(documents));
            EXPECT_TRUE(Exists(desktop));
            if (c.wholeListing) {
                EXPECT_EQ(e2e::DirectoryListing(c.folder), before);
            }
        }
        DeleteFileA(userFile.c_str());
    }
}

}  // namespace
