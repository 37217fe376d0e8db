// The uninstaller's removal of the whole installation directory (Flags
// 0x400) end to end: an installation in a folder of its own goes with
// everything in it, files added after the installation included; a
// registration whose location is a folder of the user's (the documents
// folder, the desktop, the profile above them), however it is spelled,
// leaves that folder and the user's files in it alone; a link (a junction or
// a directory symbolic link) at the installation folder itself or below it
// is removed as a link, and what it points to stays.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <cstring>
#include <iostream>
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

// A junction at `link` (a new folder) to the folder `target`.
bool MakeJunction(const std::string& link, const std::string& target) {
    if (!CreateDirectoryA(link.c_str(), nullptr)) return false;
    wchar_t full[MAX_PATH] = {};
    const std::wstring wide(target.begin(), target.end());
    if (!GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr)) return false;
    const std::wstring substitute = L"\\??\\" + std::wstring(full);
    // The mount point layout of a reparse buffer: tag, length, reserved, then
    // the substitute and print names' offsets and lengths and the names.
    const WORD nameBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    std::vector<uint8_t> buffer(8 + 8 + nameBytes + 2 * sizeof(wchar_t));
    auto put16 = [&](size_t at, WORD v) { memcpy(&buffer[at], &v, 2); };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(&buffer[0], &tag, 4);
    put16(4, static_cast<WORD>(buffer.size() - 8));
    put16(8, 0);
    put16(10, nameBytes);
    put16(12, static_cast<WORD>(nameBytes + sizeof(wchar_t)));
    put16(14, 0);
    memcpy(&buffer[16], substitute.data(), nameBytes);
    HANDLE h = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    const BOOL set = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                     static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(h);
    if (!set) RemoveDirectoryA(link.c_str());
    return set != 0;
}

// A directory symbolic link at `link` to the folder `target`.
bool MakeDirectorySymlink(const std::string& link, const std::string& target) {
    using Create = BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD);
    const auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkA")));
    return create && create(link.c_str(), target.c_str(), 1 /* a directory */);
}

bool IsLink(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// One product registered for the removal of the whole folder at `location`,
// with its uninstaller in the folder "uninst" there, uninstalled to the end.
// Whatever links lie at or below `location`, the file "precious.txt" in the
// folder `victim` they point to stays, and that folder's listing is as it
// was before the registration.
void ExpectLinksNotFollowed(const std::string& tag, const std::string& location,
                            const std::string& victim) {
    SCOPED_TRACE(tag + ": " + location);
    e2e::Stage stage("link-" + tag);
    const std::string precious = victim + "\\precious.txt";
    ASSERT_TRUE(WriteText(precious, "someone else's"));
    const std::vector<std::string> before = e2e::DirectoryListing(victim);
    const std::string uninstaller = location + "\\uninst\\unins.exe";
    String data = BuildUninstallData("", "~15\r\nUninstalled\r\n", "");
    ASSERT_TRUE(e2e::WriteRegistration(
        stage.Product(), uninstaller, std::string(data.CStr(), static_cast<size_t>(data.Length())),
        location, std::to_string(kFlagRemoveWholeDirectory | kFlagNoBackgroundWindow)));
    robot::Child child;
    ASSERT_TRUE(e2e::StartWithTemp(child, uninstaller,
                                   e2e::UninstallCommandLine(uninstaller, stage.Product()),
                                   stage.Scripts()));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitSuccess, 30000));
    // The folder may stay: a link the system does not let go of keeps it.
    EXPECT_TRUE(e2e::UninstallerRemoved(uninstaller, location, stage.Scripts(), true));
    EXPECT_EQ(ReadText(precious), "someone else's");
    EXPECT_EQ(e2e::DirectoryListing(victim), before);
}

TEST(UninstallWholeDirectory, ALinkAtTheFolderOrBelowItIsNotFollowed) {
    using MakeLink = bool (*)(const std::string&, const std::string&);
    const struct {
        const char* kind;
        MakeLink make;
    } kinds[] = {{"junction", MakeJunction}, {"symlink", MakeDirectorySymlink}};
    int scenes = 0;
    std::string notMade;
    for (const auto& k : kinds) {
        for (bool atRoot : {true, false}) {
            const std::string tag = std::string(k.kind) + (atRoot ? "-root" : "-below");
            e2e::ScratchDirectory scratch("links-" + tag);
            ASSERT_TRUE(scratch.Create());
            const std::string victim = scratch.File("victim");
            const std::string location = scratch.File("product");
            ASSERT_TRUE(CreateDirectoryA(victim.c_str(), nullptr));
            std::vector<std::string> links;
            if (atRoot) {
                links.push_back(location);
            } else {
                ASSERT_TRUE(CreateDirectoryA(location.c_str(), nullptr));
                ASSERT_TRUE(CreateDirectoryA((location + "\\d").c_str(), nullptr));
                ASSERT_TRUE(WriteText(location + "\\d\\own.txt", "the product's"));
                links.push_back(location + "\\linked");
                links.push_back(location + "\\d\\deeper");
            }
            bool made = true;
            for (const std::string& link : links) made = made && k.make(link, victim) && IsLink(link);
            if (!made) {
                notMade += " " + tag + " (error " + std::to_string(GetLastError()) + ")";
                for (const std::string& link : links) RemoveDirectoryA(link.c_str());
                continue;
            }
            ++scenes;
            ExpectLinksNotFollowed(tag, location, victim);
            if (!atRoot) {
                EXPECT_FALSE(Exists(location + "\\d\\own.txt"));
            }
            for (const std::string& link : links) RemoveDirectoryA(link.c_str());
        }
    }
    // Links the harness made where the system cannot make them itself (see
    // scripts/with-wine.sh): "root" is one to "victim", "below" holds two.
    char prepared[MAX_PATH] = {};
    if (GetEnvironmentVariableA("VELT_TEST_LINKS", prepared, MAX_PATH)) {
        const std::string root = prepared;
        ASSERT_TRUE(IsLink(root + "\\root")) << root;
        ASSERT_TRUE(IsLink(root + "\\below\\linked")) << root;
        ExpectLinksNotFollowed("prepared-root", root + "\\root", root + "\\victim");
        ASSERT_TRUE(WriteText(root + "\\below\\d\\own.txt", "the product's"));
        ExpectLinksNotFollowed("prepared-below", root + "\\below", root + "\\victim");
        EXPECT_FALSE(Exists(root + "\\below\\d\\own.txt"));
        scenes += 2;
    }
    if (!notMade.empty()) {
        std::cout << "[ NOTE     ] links this system cannot make:" << notMade << "\n";
    }
    if (scenes == 0) GTEST_SKIP() << "no link could be made here:" << notMade;
}

}  // namespace
