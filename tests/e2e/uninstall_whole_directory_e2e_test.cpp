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
#include "e2e/stage.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "writer/payload_writer.h"
#include "win/registry_support.h"
#include "win/system_paths.h"

namespace {

using e2e::Exists;
using e2e::ReadText;
using e2e::TempDirectory;
using e2e::WriteText;

bool KeyExists(const std::string& product) {
    return velt_tests::KeyExists(HKEY_LOCAL_MACHINE, velt_tests::UninstallKey(product));
}

TEST(UninstallWholeDirectory, InstallationInAFolderOfItsOwnGoesWithEverythingInIt) {
    e2e::Stage stage("whole");
    veltpack::Settings settings = stage.ProductSettings();
    settings.Flags |= kFlagRemoveWholeDirectory;
    std::vector<veltpack::PayloadFile> files;
    for (int i = 0; i < 12; ++i) {
        veltpack::PayloadFile f;
        f.Name = "d" + std::to_string(i % 3) + (i % 2 ? "\\deep" : "") + "\\f" + std::to_string(i) +
                 ".txt";
        const std::string text = "file " + std::to_string(i);
        f.Data.assign(text.begin(), text.end());
        files.push_back(f);
    }
    stage.Build(settings, files);
    ASSERT_TRUE(stage.Install());
    for (const veltpack::PayloadFile& f : files) ASSERT_TRUE(Exists(stage.Installed(f.Name)));
    // What the program made later, which no list names.
    ASSERT_TRUE(CreateDirectoryA(stage.Installed("cache").c_str(), nullptr));
    ASSERT_TRUE(WriteText(stage.Installed("cache\\made later.dat"), "later"));
    ASSERT_TRUE(WriteText(stage.Installed("d0\\settings.ini"), "[x]"));

    ASSERT_TRUE(stage.Uninstall());
    EXPECT_FALSE(Exists(stage.Directory()))
        << testing::PrintToString(e2e::DirectoryListing(stage.Directory()));
    EXPECT_FALSE(stage.Registered());
    EXPECT_TRUE(Exists(stage.Installer()));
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

    testing::AssertionResult Register(const std::string& installLocation) const {
        String data = BuildUninstallData("", "~15\r\nUninstalled\r\n", "");
        return e2e::WriteRegistration(
            product_, Uninstaller(), std::string(data.CStr(), static_cast<size_t>(data.Length())),
            installLocation, std::to_string(kFlagRemoveWholeDirectory | kFlagNoBackgroundWindow));
    }

    // Runs the uninstaller automatically, with a temporary directory of its
    // own, and waits until the script it leaves has deleted the uninstaller,
    // its directory and itself; the user's folder stays.
    testing::AssertionResult UninstallsAutomatically() const {
        robot::Child child;
        testing::AssertionResult step = e2e::StartWithTemp(
            child, Uninstaller(), e2e::UninstallCommandLine(Uninstaller(), product_), scripts_);
        if (step) step = child.ExpectExit(e2e::kExitSuccess, 30000);
        if (step) step = e2e::UninstallerRemoved(Uninstaller(), location_, scripts_, true);
        return step;
    }

  private:
    void Clean() const {
        e2e::RemoveTree(UninstallDirectory());
        e2e::RemoveTree(scripts_);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, velt_tests::UninstallKey(product_).c_str());
    }

    std::string location_;
    std::string product_;
    std::string subdirectory_;
    std::string scripts_;
};

std::string Upper(std::string text) {
    CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

TEST(UninstallWholeDirectory, UserFoldersAndTheFoldersAboveThemStay) {
    const std::string documents = velt_tests::ShellFolder(CSIDL_PERSONAL, true);
    const std::string desktop = velt_tests::ShellFolder(CSIDL_DESKTOPDIRECTORY, true);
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
            ASSERT_TRUE(registration.UninstallsAutomatically());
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
