// The shortcut phase of real installations: links of the settings' records
// and of placed files on the desktop, in the product's Start Menu folder and
// in the Startup folder, read back through the shell's link object; the
// "~\"" arguments, the default name, the working-directory and icon rules;
// the desktop folder with its "Desktop.ini" and icon; the uninstaller's
// shortcuts; a link that cannot be saved; the readme and license copies;
// and what the uninstall data file records of all of them. Every name that
// lands in the shell's folders carries the test's unique product name, and
// the folders are cleaned up afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stub_run.h"
#include "writer/payload_writer.h"
#include "win/registry_support.h"
#include "win/system_paths.h"

namespace {

using e2e::Exists;
using e2e::Quoted;
using e2e::ReadText;
using e2e::ScratchInstallation;
using veltpack::PayloadFile;
using veltpack::Settings;

const char kWriteFailed[] = "Cannot write";

using velt_tests::ShellFolder;
using velt_tests::WindowsDirectory;

std::string UserDesktop() {
    return ShellFolder(CSIDL_DESKTOPDIRECTORY);
}
std::string CommonDesktop() {
    return ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
}
std::string UserPrograms() {
    return ShellFolder(CSIDL_PROGRAMS);
}
std::string CommonPrograms() {
    return ShellFolder(CSIDL_COMMON_PROGRAMS);
}
std::string UserStartup() {
    return ShellFolder(CSIDL_STARTUP);
}

// Removes what a run puts into the shell's folders, also when a check failed
// halfway: link files and whole folders, named up front.
class ShellCleanup {
  public:
    ~ShellCleanup() { Clean(); }
    void File(const std::string& path) { files_.push_back(path); }
    void Folder(const std::string& path) { folders_.push_back(path); }
    void Clean() const {
        for (const std::string& f : files_) {
            SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(f.c_str());
        }
        for (const std::string& d : folders_) {
            SetFileAttributesA(d.c_str(), FILE_ATTRIBUTE_DIRECTORY);
            e2e::RemoveTree(d);
        }
    }

  private:
    std::vector<std::string> files_;
    std::vector<std::string> folders_;
};

// What a link file holds, read back through IShellLinkA.
struct LinkFacts {
    bool Loaded = false;
    std::string Target;
    std::string Arguments;
    std::string WorkingDirectory;
    std::string Icon;
    int IconIndex = -1;
};

LinkFacts ReadLink(const std::string& path) {
    LinkFacts facts;
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link)))) {
        return facts;
    }
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        WCHAR wide[MAX_PATH] = {};
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
        if (file->Load(wide, STGM_READ) == S_OK) {
            facts.Loaded = true;
            char text[MAX_PATH * 2] = {};
            link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
            facts.Target = text;
            text[0] = 0;
            link->GetArguments(text, sizeof text);
            facts.Arguments = text;
            text[0] = 0;
            link->GetWorkingDirectory(text, sizeof text);
            facts.WorkingDirectory = text;
            text[0] = 0;
            link->GetIconLocation(text, sizeof text, &facts.IconIndex);
            facts.Icon = text;
        }
        file->Release();
    }
    link->Release();
    return facts;
}

// The link at `path` starts `target` with `arguments` in `directory`, with
// the first icon of `icon`.
testing::AssertionResult IsLink(const std::string& path, const std::string& target,
                                const std::string& arguments, const std::string& directory,
                                const std::string& icon) {
    LinkFacts facts = ReadLink(path);
    if (!facts.Loaded) return testing::AssertionFailure() << "no link at " << path;
    testing::AssertionResult result = testing::AssertionSuccess();
    auto differs = [&](const char* what, const std::string& got, const std::string& want) {
        if (got == want) return;
        if (result) result = testing::AssertionFailure() << path << ":";
        result << " " << what << " " << robot::Quote(got) << ", expected " << robot::Quote(want)
               << ";";
    };
    differs("target", facts.Target, target);
    differs("arguments", facts.Arguments, arguments);
    differs("working directory", facts.WorkingDirectory, directory);
    differs("icon", facts.Icon, icon);
    differs("icon index", std::to_string(facts.IconIndex), "0");
    return result;
}

// The item lines of "Uninstall.DAT": everything before "[Strings]".
std::vector<std::string> RecordedItems(const std::string& dataFile) {
    std::string text = ReadText(dataFile);
    text = text.substr(0, text.find("[Strings]"));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        if (end > start) lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

size_t Occurrences(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Each of `items` is recorded exactly once in the data file.
testing::AssertionResult RecordedOnce(const std::string& dataFile,
                                      const std::vector<std::string>& items) {
    const std::vector<std::string> recorded = RecordedItems(dataFile);
    testing::AssertionResult result = testing::AssertionSuccess();
    for (const std::string& item : items) {
        const size_t n = Occurrences(recorded, item);
        if (n == 1) continue;
        if (result) result = testing::AssertionFailure();
        result << "\n" << item << " is recorded " << n << " times";
    }
    return result;
}

// Each of `lines` stands as a whole line in the install log of `installation`.
testing::AssertionResult Logged(const ScratchInstallation& installation,
                                const std::vector<std::string>& lines) {
    const std::string log = ReadText(installation.File("Install.LOG"));
    testing::AssertionResult result = testing::AssertionSuccess();
    for (const std::string& line : lines) {
        if (log.find("\r\n" + line + "\r\n") != std::string::npos) continue;
        if (result) result = testing::AssertionFailure();
        result << "\nno line " << robot::Quote(line);
    }
    if (!result) result << "\nin " << robot::Quote(log);
    return result;
}

// Settings of `installation` for an automatic run that logs each item, with
// the strings the phase uses.
Settings ShortcutSettings(const ScratchInstallation& installation) {
    Settings s = e2e::TestSettings();
    installation.Describe(s);
    s.Flags |= kFlagLogEachItem | kFlagNoBackgroundWindow;
    s.ProductStartMenu = installation.ProductName();
    s.Strings.assign(40, std::vector<std::string>{""});
    s.Strings[31] = {kWriteFailed};
    s.Strings[33] = {installation.ProductName() + " Remove"};
    s.Strings[38] = {installation.ProductName() + " %s"};
    return s;
}

PayloadFile Program(const std::string& name, uint32_t kind = 0, uint32_t fileFlags = 0) {
    PayloadFile f;
    f.Name = name;
    f.Kind = kind;
    f.FileFlags = fileFlags;
    f.Data = std::vector<uint8_t>(64, 'x');
    return f;
}

veltpack::ShortcutEntry Record(const std::string& target, const std::string& name) {
    veltpack::ShortcutEntry e;
    e.Target = target;
    e.Name = name;
    return e;
}

// The records of the settings and the placed files' shortcuts, for the
// current user: where each lands, what it starts, how it is logged and
// what is recorded for removal.
TEST(Shortcuts, RecordsAndPlacedFilesLandInTheirFoldersForTheUser) {
    ScratchInstallation installation("lnk-records");
    const std::string product = installation.ProductName();
    const std::string dir = installation.Directory();
    const std::string desktop = UserDesktop();
    const std::string menu = UserPrograms() + "\\" + product;
    const std::string startup = UserStartup();
    ASSERT_FALSE(desktop.empty());
    ASSERT_FALSE(menu.empty());
    ASSERT_FALSE(startup.empty());

    Settings s = ShortcutSettings(installation);
    s.Flags |= kFlagUninstallSupport;
    // Everywhere, with the default name, a relative icon, path variables in
    // the arguments and a quoted working directory.
    veltpack::ShortcutEntry tool = Record("%InstallDir%\\tool.exe", "");
    tool.Icon = "tool.ico";
    tool.Arguments = "--dir \"%InstallDir%\"";
    tool.WorkingDirectory = " \"%WinDir%\" ";
    tool.OnDesktop = tool.InStartMenu = tool.InStartup = 1;
    // The program named in the arguments, a name with its extension, a
    // working directory that does not exist, kept at uninstallation.
    veltpack::ShortcutEntry kept = Record("C:\\velt-not-started.exe", product + " Kept.lnk");
    kept.Arguments = "~\" \"\"%InstallDir%\\kept.exe\"\" \"  -k  1 ";
    kept.WorkingDirectory = "C:\\velt-no-such-directory";
    kept.OnDesktop = kept.Kept = 1;
    // A subfolder in the name; no icon.
    veltpack::ShortcutEntry deep = Record("%WinDir%\\notepad.exe", "Sub\\Deep");
    deep.InStartMenu = 1;
    s.Shortcuts = {tool, kept, deep};

    PayloadFile menuFile = Program("menu.exe", 0, 0x2);
    menuFile.Label = "Menu";
    menuFile.Arguments = "%InstallDir%";
    PayloadFile autoFile = Program("auto.exe", 5);
    autoFile.Label = product + " Auto";
    installation.Build(s, {Program("tool.exe"), Program("kept.exe"), menuFile, autoFile});

    const std::string toolName = product + " tool.exe";
    const std::string toolDesktop = desktop + "\\" + toolName + ".LNK";
    const std::string toolMenu = menu + "\\" + toolName + ".LNK";
    const std::string toolStartup = startup + "\\" + toolName + ".LNK";
    const std::string keptLink = desktop + "\\" + product + " Kept.lnk";
    const std::string deepLink = menu + "\\Sub\\Deep.LNK";
    const std::string menuLink = menu + "\\Menu.LNK";
    const std::string autoLink = startup + "\\" + product + " Auto.LNK";
    ShellCleanup cleanup;
    for (const std::string& f : {toolDesktop, toolStartup, keptLink, autoLink}) cleanup.File(f);
    cleanup.Folder(menu);

    ASSERT_TRUE(installation.InstallsSilently());

    const std::string windows = WindowsDirectory();
    const std::string toolTarget = dir + "\\tool.exe";
    const std::string toolArguments = "--dir \"" + dir + "\"";
    for (const std::string& link : {toolDesktop, toolMenu, toolStartup}) {
        EXPECT_TRUE(IsLink(link, toolTarget, toolArguments, windows, dir + "\\tool.ico"));
    }
    EXPECT_TRUE(IsLink(keptLink, dir + "\\kept.exe", "-k  1", dir, dir + "\\kept.exe"));
    EXPECT_FALSE(Exists(keptLink + ".LNK"));
    const std::string notepad = windows + "\\notepad.exe";
    EXPECT_TRUE(IsLink(deepLink, notepad, "", dir, notepad));
    // The placed files' shortcuts: the destination as the target, not expanded again.
    EXPECT_TRUE(IsLink(menuLink, dir + "\\menu.exe", dir, dir, dir + "\\menu.exe"));
    EXPECT_TRUE(IsLink(autoLink, dir + "\\auto.exe", "", dir, dir + "\\auto.exe"));

    EXPECT_TRUE(
        Logged(installation, {
                                 "Desktop Shortcut(" + toolName + ") -> " + toolDesktop,
                                 "Start Menu Shortcut(" + toolName + ") -> " + toolMenu,
                                 "Startup Shortcut(" + toolName + ") -> " + toolStartup,
                                 "Desktop Shortcut(" + product + " Kept.lnk) -> " + keptLink,
                                 "Start Menu Shortcut(Sub\\Deep) -> " + deepLink,
                                 "Start Menu Shortcut(Menu) -> " + menuLink,
                                 "Startup Shortcut(" + product + " Auto) -> " + autoLink,
                             }));

    const std::string data = installation.File("Uninstall.DAT");
    EXPECT_TRUE(
        RecordedOnce(data, {toolDesktop, toolMenu, toolStartup, deepLink, menuLink, autoLink}));
    EXPECT_EQ(Occurrences(RecordedItems(data), keptLink), 0u);
}

// All users: the desktop shortcuts go into the product's folder on the
// common desktop, which is made once with its "Desktop.ini" and icon.
TEST(Shortcuts, DesktopFolderIsMadeOnceWithItsIconForAllUsers) {
    ScratchInstallation installation("lnk-folder");
    const std::string product = installation.ProductName();
    const std::string dir = installation.Directory();
    const std::string folder = CommonDesktop() + "\\" + product;
    const std::string menu = CommonPrograms() + "\\" + product;
    ASSERT_FALSE(CommonDesktop().empty());

    Settings s = ShortcutSettings(installation);
    s.Flags |= kFlagUninstallSupport;
    s.ShortcutMode = 1;
    s.DesktopFolder = product;
    s.DesktopFolderIcon = {0, 0, 1, 0, 1, 0, 'i', 'c', 'o', 0};
    veltpack::ShortcutEntry first = Record("%InstallDir%\\a.exe", "First");
    first.OnDesktop = first.InStartMenu = 1;
    veltpack::ShortcutEntry second = Record("%InstallDir%\\a.exe", "Second");
    second.OnDesktop = 1;
    s.Shortcuts = {first, second};
    installation.Build(s, {Program("a.exe")});

    ShellCleanup cleanup;
    cleanup.Folder(folder);
    cleanup.Folder(menu);
    cleanup.Folder(UserDesktop() + "\\" + product);
    ASSERT_TRUE(installation.InstallsSilently());

    const std::string target = dir + "\\a.exe";
    EXPECT_TRUE(IsLink(folder + "\\First.LNK", target, "", dir, target));
    EXPECT_TRUE(IsLink(folder + "\\Second.LNK", target, "", dir, target));
    EXPECT_TRUE(IsLink(menu + "\\First.LNK", target, "", dir, target));
    EXPECT_FALSE(Exists(UserDesktop() + "\\" + product));

    const std::string icon = dir + "\\Desktop Icon.ico";
    EXPECT_EQ(e2e::ReadBytes(icon), s.DesktopFolderIcon);
    const std::string ini = folder + "\\Desktop.ini";
    char value[MAX_PATH] = {};
    GetPrivateProfileStringA(".ShellClassInfo", "IconFile", "", value, MAX_PATH, ini.c_str());
    EXPECT_EQ(std::string(value), icon);
    GetPrivateProfileStringA(".ShellClassInfo", "IconIndex", "", value, MAX_PATH, ini.c_str());
    EXPECT_EQ(std::string(value), "0");
    EXPECT_EQ(GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_SYSTEM,
              static_cast<DWORD>(FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(GetFileAttributesA(ini.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

    EXPECT_TRUE(
        Logged(installation, {"Desktop Folder Shortcut(Second) -> " + folder + "\\Second.LNK"}));
    EXPECT_TRUE(
        RecordedOnce(installation.File("Uninstall.DAT"),
                     {ini, "~" + folder, icon, folder + "\\Second.LNK", menu + "\\First.LNK"}));
}

// The uninstaller's shortcuts in the Start Menu folder, on the desktop and
// in the uninstall directory start it with the product's /u switch.
TEST(Shortcuts, UninstallerShortcutsStartTheUninstallerForTheProduct) {
    ScratchInstallation installation("lnk-uninst");
    const std::string product = installation.ProductName();
    const std::string dir = installation.Directory();
    const std::string menu = UserPrograms() + "\\" + product;
    const std::string name = product + " Remove";

    Settings s = ShortcutSettings(installation);
    s.Flags |= kFlagUninstallSupport | kFlagUninstallerShortcut;
    s.Flags2 |= kFlag2DesktopUninstaller | kFlag2UninstallerShortcutInDir;
    s.UninstallerName = "remove.exe";
    installation.Build(s, {});

    const std::string onDesktop = UserDesktop() + "\\" + name + ".LNK";
    const std::string inMenu = menu + "\\" + name + ".LNK";
    const std::string inDirectory = dir + "\\" + name + ".LNK";
    ShellCleanup cleanup;
    cleanup.File(onDesktop);
    cleanup.Folder(menu);
    ASSERT_TRUE(installation.InstallsSilently());

    const std::string uninstaller = dir + "\\remove.exe";
    const std::string arguments = "/u:\"" + product + "\"";
    // Only the desktop one goes through the records' rules, which supply the
    // installation directory as its working directory.
    EXPECT_TRUE(IsLink(onDesktop, uninstaller, arguments, dir, uninstaller));
    EXPECT_TRUE(IsLink(inMenu, uninstaller, arguments, "", uninstaller));
    EXPECT_TRUE(IsLink(inDirectory, uninstaller, arguments, "", uninstaller));

    EXPECT_TRUE(Logged(installation, {"Desktop Shortcut(" + name + ") -> " + onDesktop,
                                      "Uninstaller Shortcut -> " + inMenu,
                                      "Uninstaller Shortcut -> " + inDirectory}));
    EXPECT_TRUE(RecordedOnce(installation.File("Uninstall.DAT"), {onDesktop, inMenu, inDirectory}));
}

// A link whose folder cannot be made goes into the problems; the record's
// other shortcuts and the rest of the installation go on.
TEST(Shortcuts, ALinkThatCannotBeSavedIsReportedAndTheRunGoesOn) {
    ScratchInstallation installation("lnk-fail");
    const std::string product = installation.ProductName();
    const std::string dir = installation.Directory();
    // A file where the Start Menu folder should be.
    const std::string menu = UserPrograms() + "\\" + product;
    ShellCleanup cleanup;
    cleanup.File(menu);
    ASSERT_TRUE(e2e::WriteBytes(menu, {'x'}));

    Settings s = ShortcutSettings(installation);
    veltpack::ShortcutEntry both = Record("%InstallDir%\\a.exe", product + " Both");
    both.OnDesktop = both.InStartMenu = 1;
    s.Shortcuts = {both};
    const std::string onDesktop = UserDesktop() + "\\" + product + " Both.LNK";
    cleanup.File(onDesktop);
    installation.Build(s, {Program("a.exe")});
    // The problem makes the run's exit code that of a fatal error.
    ASSERT_TRUE(installation.InstallsSilently("", 30000, e2e::kExitFatal));

    EXPECT_TRUE(IsLink(onDesktop, dir + "\\a.exe", "", dir, dir + "\\a.exe"));
    const std::string log = ReadText(installation.File("Install.LOG"));
    const std::string failed =
        std::string(kWriteFailed) + " " + menu + "\\" + product + " Both.LNK\r\n";
    const size_t at = log.find(failed);
    ASSERT_NE(at, std::string::npos) << robot::Quote(log);
    // The system's text for the error follows on a line of its own.
    const size_t end = log.find("\r\n", at + failed.size());
    EXPECT_GT(end, at + failed.size()) << robot::Quote(log);
    EXPECT_EQ(log.find("Start Menu Shortcut("), std::string::npos) << robot::Quote(log);
}

// The readme and license texts as files: one text alone is "readme.txt",
// several are numbered, empty ones take no number, placeholders stay.
TEST(Shortcuts, ReadmeAndLicenseCopiesAreWrittenAndRecorded) {
    ScratchInstallation installation("lnk-docs");
    Settings s = ShortcutSettings(installation);
    s.Flags |= kFlagUninstallSupport;
    s.Flags2 |= kFlag2WriteReadmeFiles | kFlag2WriteLicenseFiles;
    s.ReadmeTexts = {"Read me, <product>.\r\n"};
    s.LicenseTexts = {"First terms", "", "Third terms"};
    installation.Build(s, {});
    ASSERT_TRUE(installation.InstallsSilently());

    EXPECT_EQ(ReadText(installation.File("readme.txt")), "Read me, <product>.\r\n");
    EXPECT_FALSE(Exists(installation.File("readme1.txt")));
    EXPECT_EQ(ReadText(installation.File("eula1.txt")), "First terms");
    EXPECT_EQ(ReadText(installation.File("eula2.txt")), "Third terms");
    EXPECT_FALSE(Exists(installation.File("eula.txt")));
    EXPECT_FALSE(Exists(installation.File("eula3.txt")));

    EXPECT_TRUE(RecordedOnce(installation.File("Uninstall.DAT"),
                             {installation.File("readme.txt"), installation.File("eula1.txt"),
                              installation.File("eula2.txt")}));
}

// Windows 98 as the system answers for one program (Wine's per-program
// version), for the life of the object.
class Windows98For {
  public:
    explicit Windows98For(const std::string& program)
        : key_("Software\\Wine\\AppDefaults\\" + program.substr(program.find_last_of('\\') + 1)),
          set_(velt_tests::SetText(HKEY_CURRENT_USER, key_, "Version", "win98")) {}
    ~Windows98For() { RegDeleteKeyA(HKEY_CURRENT_USER, key_.c_str()); }
    bool IsSet() const { return set_; }

  private:
    std::string key_;
    bool set_ = false;
};

// Settings for all users with one Start Menu shortcut "Program" to a.exe.
Settings AllUsersProgram(const ScratchInstallation& installation) {
    Settings s = ShortcutSettings(installation);
    s.ShortcutMode = 1;
    veltpack::ShortcutEntry entry = Record("%InstallDir%\\a.exe", "Program");
    entry.InStartMenu = 1;
    s.Shortcuts = {entry};
    return s;
}

// On Windows 98 an all-users Start Menu shortcut is made a second time in
// the user's own Programs folder, and both are recorded.
TEST(Shortcuts, AllUsersStartMenuShortcutIsDoubledForTheUserOnWindows98) {
    ScratchInstallation installation("lnk-9x");
    const std::string product = installation.ProductName();
    const std::string dir = installation.Directory();
    const std::string common = CommonPrograms() + "\\" + product;
    const std::string user = UserPrograms() + "\\" + product;
    ASSERT_NE(common, user);

    Settings s = AllUsersProgram(installation);
    s.Flags |= kFlagUninstallSupport;
    installation.Build(s, {Program("a.exe")});

    ShellCleanup cleanup;
    cleanup.Folder(common);
    cleanup.Folder(user);
    Windows98For version(installation.Installer().Path());
    ASSERT_TRUE(version.IsSet());
    ASSERT_TRUE(installation.InstallsSilently());

    const std::string target = dir + "\\a.exe";
    EXPECT_TRUE(IsLink(common + "\\Program.LNK", target, "", dir, target));
    EXPECT_TRUE(IsLink(user + "\\Program.LNK", target, "", dir, target));
    EXPECT_TRUE(
        Logged(installation, {"Start Menu Shortcut(Program) -> " + common + "\\Program.LNK"}));
    EXPECT_TRUE(RecordedOnce(installation.File("Uninstall.DAT"),
                             {common + "\\Program.LNK", user + "\\Program.LNK"}));
}

// Elsewhere the all-users shortcut is made once; without Flags 0x100000 it
// is not logged.
TEST(Shortcuts, AllUsersStartMenuShortcutIsMadeOnceOnNt) {
    ScratchInstallation installation("lnk-nt");
    const std::string product = installation.ProductName();
    const std::string common = CommonPrograms() + "\\" + product;
    const std::string user = UserPrograms() + "\\" + product;

    Settings s = AllUsersProgram(installation);
    s.Flags &= ~kFlagLogEachItem;
    installation.Build(s, {Program("a.exe")});

    ShellCleanup cleanup;
    cleanup.Folder(common);
    cleanup.Folder(user);
    ASSERT_TRUE(installation.InstallsSilently());
    EXPECT_TRUE(Exists(common + "\\Program.LNK"));
    EXPECT_FALSE(Exists(user));
    const std::string log = ReadText(installation.File("Install.LOG"));
    EXPECT_EQ(log.find("Shortcut("), std::string::npos) << robot::Quote(log);
}

// What the installation made in the shell's folders, the desktop folder and
// the Start Menu folder included, is gone after the uninstaller ran.
TEST(Shortcuts, UninstallerRemovesTheShortcutsAndTheDesktopFolder) {
    ScratchInstallation installation("lnk-remove");
    const std::string product = installation.ProductName();
    const std::string dir = installation.Directory();
    const std::string folder = UserDesktop() + "\\" + product;
    const std::string menu = UserPrograms() + "\\" + product;
    const std::string startup = UserStartup() + "\\" + product + " Startup.LNK";

    Settings s = ShortcutSettings(installation);
    s.Flags |= kFlagUninstallSupport | kFlagUninstallerShortcut;
    s.UninstallerName = "remove.exe";
    s.DesktopFolder = product;
    s.DesktopFolderIcon = {0, 0, 1, 0, 1, 0, 'i', 'c', 'o', 0};
    veltpack::ShortcutEntry everywhere = Record("%InstallDir%\\a.exe", "Program");
    everywhere.OnDesktop = everywhere.InStartMenu = 1;
    veltpack::ShortcutEntry atStart = Record("%InstallDir%\\a.exe", product + " Startup");
    atStart.InStartup = 1;
    s.Shortcuts = {everywhere, atStart};
    installation.Build(s, {Program("a.exe")});

    ShellCleanup cleanup;
    cleanup.Folder(folder);
    cleanup.Folder(menu);
    cleanup.File(startup);
    ASSERT_TRUE(installation.InstallsSilently());
    const std::vector<std::string> made = {folder + "\\Program.LNK",
                                           folder + "\\Desktop.ini",
                                           menu + "\\Program.LNK",
                                           menu + "\\" + product + " Remove.LNK",
                                           startup,
                                           dir + "\\Desktop Icon.ico"};
    for (const std::string& path : made) ASSERT_TRUE(Exists(path)) << path;

    ASSERT_TRUE(e2e::ExpectUninstallsSilently(dir + "\\remove.exe", product));
    for (const std::string& path : made) EXPECT_FALSE(Exists(path)) << path;
    EXPECT_FALSE(Exists(folder));
    EXPECT_FALSE(Exists(menu));
}

// In an interactive run the readme list starts with the language's readme
// text that the pages showed: the one text of the settings is then the
// second numbered copy.
TEST(Shortcuts, ReadmeCopiesOfShownPagesStartWithTheLanguagesText) {
    ScratchInstallation installation("lnk-pages");
    Settings s = ShortcutSettings(installation);
    s.Flags |= kFlagNoFinalMessage;
    s.Flags2 |= kFlag2NoWelcome | kFlag2WriteReadmeFiles;
    s.Strings.resize(65, std::vector<std::string>{""});
    s.Strings[50] = {"Readme"};
    s.Strings[64] = {"The language's readme"};
    s.ReadmeTexts = {"The product's readme"};
    installation.Build(s, {});

    const std::string& installer = installation.Installer().Path();
    robot::Child child;
    ASSERT_TRUE(child.Start(installer, Quoted(installer) + " " + installation.DirectorySwitch()));
    for (const char* text : {"The language's readme", "The product's readme"}) {
        HWND page = nullptr;
        ASSERT_TRUE(child.WaitForDialog("Readme", &page));
        ASSERT_TRUE(child.ExpectText(page, 1005, text));
        ASSERT_TRUE(child.Click(page, 1001));
        // The next page is another window; wait until this one is gone.
        for (int i = 0; i < 500 && IsWindow(page); ++i) Sleep(10);
    }
    ASSERT_TRUE(child.ExpectExit(e2e::kExitSuccess, 30000));

    EXPECT_EQ(ReadText(installation.File("readme1.txt")), "The language's readme");
    EXPECT_EQ(ReadText(installation.File("readme2.txt")), "The product's readme");
    EXPECT_FALSE(Exists(installation.File("readme.txt")));
}

}  // namespace
