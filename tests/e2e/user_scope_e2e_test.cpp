// Installations for the current user alone, pictured with the whole machine
// (MachineSnapshot): after the installation nothing of the machine's has
// changed (HKEY_LOCAL_MACHINE, the Windows folder, Program Files and the
// folders of all users), everything went into the user's keys and folders,
// and after the uninstallation the machine is as before. Under Wine the
// tests run with administrator rights, so a write to the machine's keys
// would succeed: the pictures, not a refused write, show that none is made.
// They run alone with the other whole-machine round trips.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/file_record.h"
#include "core/placement_rules.h"
#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stage.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "win/registry_support.h"
#include "win/system_paths.h"
#include "writer/payload_writer.h"

namespace {

using veltpack::PayloadFile;
using veltpack::Settings;

constexpr int kLocalAppData = 28;  // CSIDL_LOCAL_APPDATA
constexpr int kUserPrograms = 2;   // CSIDL_PROGRAMS, the user's Start Menu programs

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The lines of a machine picture that belong to the whole machine: its
// registry and the folders every user shares.
e2e::Snapshot MachineOwned(const e2e::Snapshot& snapshot) {
    const std::string shared[] = {
        Upper(velt_tests::WindowsDirectory()) + "\\",
        Upper(velt_tests::FolderOf("%ProgramFiles%")) + "\\",
        Upper(velt_tests::ShellFolder(35)) + "\\",  // everybody's application data
        Upper(velt_tests::ShellFolder(23)) + "\\",  // everybody's Start Menu programs
        Upper(velt_tests::ShellFolder(25)) + "\\",  // everybody's desktop
    };
    e2e::Snapshot owned;
    for (const std::string& line : snapshot.Lines) {
        const std::string upper = Upper(line);
        bool machine = upper.find("HKEY_LOCAL_MACHINE") != std::string::npos;
        for (const std::string& folder : shared) {
            if (folder.size() > 1 && upper.find(folder) != std::string::npos) machine = true;
        }
        if (machine) owned.Lines.push_back(line);
    }
    return owned;
}

e2e::Snapshot Take() {
    // As in the other round trips: the shared files' key is on every system.
    // So is the user's list of installed programs once anything was
    // installed for the user; a fresh Wine prefix gets it from the first
    // per-user installation, and the uninstaller leaves the list itself.
    velt_tests::CreateKey(HKEY_LOCAL_MACHINE, velt_tests::kSharedDlls);
    velt_tests::CreateKey(HKEY_CURRENT_USER,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    return e2e::MachineSnapshot();
}

PayloadFile File(const std::string& name, const std::string& content) {
    PayloadFile f;
    f.Name = name;
    f.Kind = kKindInstalled;
    f.Data = std::vector<uint8_t>(content.begin(), content.end());
    f.LastWriteTime = DateTime{2021, 3, 4, 5, 6, 7};
    return f;
}

// A per-user product with everything that registers something: a file
// type, a product key, a Start Menu shortcut and a Path entry.
Settings UserProduct(const e2e::Stage& stage, const std::string& extension) {
    Settings s = stage.ProductSettings();
    s.Flags |= kFlagNoBackgroundWindow | kFlagAddToPath;
    s.Flags2 |= kFlag2UserScope;
    s.ProductRegistry = stage.Product();
    s.ProductStartMenu = stage.Product();
    veltpack::FileAssociation a;
    a.Extension = extension;
    a.FileType = "VeltUserTest.Document";
    a.Label = "Velt user test";
    a.Verb = "open";
    a.Command = "\"%InstallDir%\\a.txt\" \"%1\"";
    a.Options = 1;
    s.FileAssociations.push_back(a);
    veltpack::ShortcutEntry shortcut;
    shortcut.Target = "%InstallDir%\\a.txt";
    shortcut.Name = "User Test";
    shortcut.InStartMenu = 1;
    s.Shortcuts.push_back(shortcut);
    return s;
}

// The product's uninstall key below HKEY_CURRENT_USER, removed at both ends.
struct UserKeys {
    std::string product;
    std::string extension;
    void Clean() const {
        velt_tests::DeleteTree(HKEY_CURRENT_USER, velt_tests::UninstallKey(product));
        velt_tests::DeleteTree(HKEY_CURRENT_USER, "Software\\Classes\\" + extension);
        velt_tests::DeleteTree(HKEY_CURRENT_USER, "Software\\Classes\\VeltUserTest.Document");
    }
    UserKeys(std::string p, std::string e) : product(std::move(p)), extension(std::move(e)) {
        Clean();
    }
    ~UserKeys() { Clean(); }
};

bool PathHolds(HKEY root, const char* key, const std::string& directory) {
    const std::string path = Upper(velt_tests::StringValue(root, key, "Path"));
    return path.find(Upper(directory)) != std::string::npos;
}

const char kMachineEnvironment[] =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

TEST(MachineRoundTrip, PerUserInstallLeavesTheMachineAlone) {
    e2e::Stage stage("mrt-user");
    const std::string extension = ".vltu" + std::to_string(GetCurrentProcessId());
    UserKeys keys(stage.Product(), extension);
    stage.Build(UserProduct(stage, extension), {File("a.txt", "a")});
    const e2e::Snapshot before = Take();

    ASSERT_TRUE(stage.Install());
    const e2e::Snapshot installed = Take();
    EXPECT_TRUE(e2e::SameSnapshot(MachineOwned(before), MachineOwned(installed)));
    // The user's instead: the uninstall entry, the product key, the file
    // type, the shortcut and the Path entry.
    const std::string uninstallKey = velt_tests::UninstallKey(stage.Product());
    EXPECT_TRUE(velt_tests::KeyExists(HKEY_CURRENT_USER, uninstallKey));
    EXPECT_FALSE(velt_tests::KeyExists(HKEY_LOCAL_MACHINE, uninstallKey));
    EXPECT_TRUE(velt_tests::KeyExists(HKEY_CURRENT_USER, "Software\\" + stage.Product()));
    EXPECT_FALSE(velt_tests::KeyExists(HKEY_LOCAL_MACHINE, "Software\\" + stage.Product()));
    EXPECT_EQ(velt_tests::StringValue(HKEY_CURRENT_USER, "Software\\Classes\\" + extension),
              "VeltUserTest.Document");
    EXPECT_FALSE(velt_tests::KeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\" + extension));
    EXPECT_TRUE(e2e::Exists(velt_tests::ShellFolder(kUserPrograms) + "\\" + stage.Product() +
                            "\\User Test.lnk"));
    EXPECT_TRUE(PathHolds(HKEY_CURRENT_USER, "Environment", stage.Directory()));
    EXPECT_FALSE(PathHolds(HKEY_LOCAL_MACHINE, kMachineEnvironment, stage.Directory()));

    ASSERT_TRUE(stage.Uninstall());
    EXPECT_FALSE(velt_tests::KeyExists(HKEY_CURRENT_USER, uninstallKey));
    EXPECT_TRUE(e2e::SameSnapshot(before, Take()));
}

// Without a directory on the command line a per-user product goes into the
// user's programs folder, and its uninstaller finds it there by the key
// below HKEY_CURRENT_USER.
TEST(MachineRoundTrip, PerUserDefaultFolderIsTheUsersPrograms) {
    e2e::Stage stage("mrt-user-default");
    Settings s = stage.ProductSettings();
    s.Flags |= kFlagNoBackgroundWindow;
    s.Flags2 |= kFlag2UserScope;
    UserKeys keys(stage.Product(), ".vltd" + std::to_string(GetCurrentProcessId()));
    const std::string directory =
        velt_tests::ShellFolder(kLocalAppData) + "\\Programs\\" + stage.Product();
    velt_tests::DeleteTree(HKEY_CURRENT_USER, velt_tests::UninstallKey(stage.Product()));
    stage.Build(s, {File("a.txt", "a")});
    // A user's profile has the folder once anything was installed for it.
    CreateDirectoryA((velt_tests::ShellFolder(kLocalAppData) + "\\Programs").c_str(), nullptr);
    const e2e::Snapshot before = Take();

    ASSERT_TRUE(e2e::ExpectSilentEnd(stage.Installer(), "\"" + stage.Installer() + "\" /a", 30000));
    EXPECT_TRUE(e2e::Exists(directory + "\\a.txt")) << directory;
    const std::string uninstallKey = velt_tests::UninstallKey(stage.Product());
    EXPECT_EQ(Upper(velt_tests::StringValue(HKEY_CURRENT_USER, uninstallKey, "InstallLocation")),
              Upper(directory));
    EXPECT_TRUE(e2e::SameSnapshot(MachineOwned(before), MachineOwned(Take())));

    const std::string uninstaller = directory + "\\Uninst\\unins.exe";
    robot::Child child;
    ASSERT_TRUE(e2e::StartWithTemp(child, uninstaller,
                                   e2e::UninstallCommandLine(uninstaller, stage.Product(), true),
                                   stage.Scripts()));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitSuccess, 30000));
    ASSERT_TRUE(e2e::UninstallerRemoved(uninstaller, directory, stage.Scripts()));
    EXPECT_FALSE(velt_tests::KeyExists(HKEY_CURRENT_USER, uninstallKey));
    EXPECT_TRUE(e2e::SameSnapshot(before, Take()));
}

}  // namespace
