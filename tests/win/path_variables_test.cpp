// ExpandPathVariables on the running system: every placeholder against the
// value read here directly through the system calls (SHGetSpecialFolderPathA,
// the registry, GetSystemDirectoryA, GetModuleFileNameA ...), then the
// environment expansion.
//
// Under Wine the device and media directories and the web server root come
// from their fallbacks, since "DevicePath", "MediaPath" and the key
// "SOFTWARE\Microsoft\INetStp" are missing; the expected values below read
// the registry first all the same, so they hold where those values exist.
#include "install/path_variables.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "run/context.h"
#include "win/registry_support.h"
#include "win/system_paths.h"

namespace {

std::string Text(const String& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

std::string RegText(HKEY root, const char* key, const char* name) {
    const velt_tests::RegistryValue value = velt_tests::ReadValue(root, key, name);
    return value.Found && (value.Type == REG_SZ || value.Type == REG_EXPAND_SZ) ? value.Text : "";
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A CurrentVersion value with the one-backslash rule of registry paths.
std::string CurrentVersionPath(const char* name) {
    std::string value =
        RegText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", name);
    if (value.size() >= 4 && value.back() == '\\') value.pop_back();
    return value;
}

// Flips the case of every other letter: "%InstallDir%" -> "%iNsTaLlDiR%".
std::string MixedCase(const std::string& s) {
    std::string mixed = s;
    bool upper = false;
    for (char& c : mixed) {
        if (!std::isalpha(static_cast<unsigned char>(c))) continue;
        c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                    : std::tolower(static_cast<unsigned char>(c)));
        upper = !upper;
    }
    return mixed;
}

const char kInstallDirectory[] = "D:\\Velt Test\\App";
const char kUninstallDirectory[] = "D:\\Velt Test\\App\\Uninstall";
const char kSharedDirectory[] = "E:\\Velt Shared";

// Each placeholder with the value this system gives it, read directly.
std::vector<std::pair<std::string, std::string>> DirectValues() {
    std::string windows = velt_tests::WindowsDirectory();

    std::string bootDir = RegText(HKEY_LOCAL_MACHINE,
                                  "Software\\Microsoft\\Windows\\CurrentVersion\\Setup", "BootDir");
    char boot = bootDir.size() >= 2 && bootDir[1] == ':' &&
                        std::isalpha(static_cast<unsigned char>(bootDir[0]))
                    ? static_cast<char>(std::toupper(static_cast<unsigned char>(bootDir[0])))
                    : 'C';

    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string installer(module);
    size_t slash = installer.rfind('\\');

    std::string device = CurrentVersionPath("DevicePath");
    size_t root = Lower(device).find("%systemroot%");
    if (root != std::string::npos) device.replace(root, 12, velt_tests::EnvironmentValue("SystemRoot"));
    if (device.empty()) device = windows + "\\INF";
    std::string media = CurrentVersionPath("MediaPath");
    if (media.empty()) media = windows + "\\Media";

    std::string web = RegText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\INetStp", "PathWWWRoot");
    if (web.empty()) web = "c:\\Inetpub\\wwwroot";
    if (web.back() == '\\') web.pop_back();
    std::string inetpub = web.substr(0, web.rfind('\\'));

    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::string temporary(temp);
    if (temporary.size() > 3 && temporary.back() == '\\') temporary.pop_back();

    return {
        {"%BootDrive%", std::string(1, boot) + ":"},
        {"%CommonDir%", velt_tests::ShellFolder(43)},
        {"%InstallDir%", kInstallDirectory},
        {"%InstallDrive%", "D:"},
        {"%UninstallDir%", kUninstallDirectory},
        {"%ProgramsDir%", velt_tests::ShellFolder(38)},
        {"%SharedDir%", kSharedDirectory},
        {"%SystemDir%", system},
        {"%InstallerDir%", installer.substr(0, slash)},
        {"%InstallerDrive%",
         installer[1] == ':' ? std::string(1, static_cast<char>(std::toupper(installer[0]))) : ""},
        {"%InstallerFilename%", installer.substr(slash + 1)},
        {"%InstallerFilepath%", installer},
        {"%DeviceDir%", device},
        {"%MediaDir%", media},
        {"%FavoritesDir%", velt_tests::ShellFolder(6)},
        {"%FavoritesAllDir%", velt_tests::ShellFolder(31)},
        {"%FontDir%", velt_tests::ShellFolder(20)},
        {"%DesktopDir%", velt_tests::ShellFolder(16)},
        {"%DesktopAllDir%", velt_tests::ShellFolder(25)},
        {"%DocumentDir%", velt_tests::ShellFolder(5)},
        {"%DocumentAllDir%", velt_tests::ShellFolder(46)},
        {"%StartMenuDir%", velt_tests::ShellFolder(11)},
        {"%StartMenuAllDir%", velt_tests::ShellFolder(22)},
        {"%SMProgramsDir%", velt_tests::ShellFolder(2)},
        {"%SMProgramsAllDir%", velt_tests::ShellFolder(23)},
        {"%StartupDir%", velt_tests::ShellFolder(7)},
        {"%StartupAllDir%", velt_tests::ShellFolder(24)},
        {"%Inetpub%", inetpub},
        {"%AppDataDir%", velt_tests::ShellFolder(26)},
        {"%AppDataAllDir%", velt_tests::ShellFolder(35)},
        {"%Temp%", temporary},
        {"%WinDir%", windows},
    };
}

TEST(PathVariableSystem, EveryPlaceholderGetsTheSystemsValue) {
    auto values = DirectValues();
    ASSERT_EQ(values.size(), 32u);
    // Each placeholder in the order of the table, every third one again in
    // mixed case at the end, all of them separated by "|".
    std::string text, expected, tail, tailExpected;
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_FALSE(values[i].second.empty()) << values[i].first;
        std::string written = i % 2 ? MixedCase(values[i].first) : values[i].first;
        text += written + "|";
        expected += values[i].second + "|";
        if (i % 3 == 0) {
            tail += "<" + MixedCase(values[i].first) + ">";
            tailExpected += "<" + values[i].second + ">";
        }
    }
    text += tail;
    expected += tailExpected;

    String s(text.c_str());
    EXPECT_TRUE(ExpandPathVariables(s, kInstallDirectory, kUninstallDirectory, kSharedDirectory));
    EXPECT_EQ(Text(s), expected);
    // The placeholders the test chose itself come through exactly.
    EXPECT_NE(
        Text(s).find(std::string("|") + kInstallDirectory + "|D:|" + kUninstallDirectory + "|"),
        std::string::npos);
}

TEST(PathVariableSystem, ThenTheEnvironmentIsExpanded) {
    std::string windows = velt_tests::WindowsDirectory();
    struct Case {
        std::string installDirectory;
        std::string text;
        std::string result;
    } cases[] = {
        // An installation directory that holds a later placeholder is expanded further.
        {"%WinDir%\\App", "%InstallDir%\\bin", windows + "\\App\\bin"},
        // Environment variables, after the path variables.
        {"C:\\App", "%InstallDir%;%Path%", "C:\\App;" + velt_tests::EnvironmentValue("PATH")},
        {"%SystemRoot%\\App", "%InstallDir%", velt_tests::EnvironmentValue("SystemRoot") + "\\App"},
        // Neither a path variable nor an environment variable: unchanged.
        {"C:\\App", "%VeltNoSuchVariable%\\%InstallDir%", "%VeltNoSuchVariable%\\C:\\App"},
        {"C:\\App", "no percent sign", "no percent sign"},
    };
    for (const auto& c : cases) {
        String s(c.text.c_str());
        EXPECT_TRUE(ExpandPathVariables(s, c.installDirectory.c_str(), "", ""));
        EXPECT_EQ(Text(s), c.result) << c.text;
    }
}

TEST(PathVariableSystem, FailedEnvironmentExpansionKeepsTheReplacement) {
    // A result longer than the 31,999 characters the expansion offers.
    std::string head(31990, 'x');
    String s((head + "%InstallDir%").c_str());
    EXPECT_FALSE(ExpandPathVariables(s, "C:\\Program Files\\App", "", ""));
    EXPECT_EQ(Text(s), head + "C:\\Program Files\\App");

    // A text beyond the system call's own limit is not expanded at all.
    std::string longHead(40000, 'x');
    String longText((longHead + "%InstallDir%%Path%").c_str());
    EXPECT_FALSE(ExpandPathVariables(longText, "C:\\App", "", ""));
    EXPECT_EQ(Text(longText), longHead + "C:\\App%Path%");
}

TEST(PathVariableSystem, TheRunsContextAndUninstallDirectory) {
    InstallContext& context = Context();
    String savedInstall = context.InstallDirectory;
    String savedShared = context.SharedDirectory;
    context.InstallDirectory = "F:\\Product";
    context.SharedDirectory = "F:\\Shared";

    String text("%InstallDir%|%InstallDrive%|%UninstallDir%|%SharedDir%");
    EXPECT_TRUE(ExpandPathVariables(text));
    // No uninstall directory handed over yet: empty.
    EXPECT_EQ(Text(text), "F:\\Product|F:||F:\\Shared");

    String uninstall("F:\\Product\\Uninst");
    SetPathVariablesUninstallDirectory(&uninstall);
    text = "%UninstallDir%";
    EXPECT_TRUE(ExpandPathVariables(text));
    EXPECT_EQ(Text(text), "F:\\Product\\Uninst");
    // Read at each call, not when handed over.
    uninstall = "G:\\Later";
    text = "%UninstallDir%";
    ExpandPathVariables(text);
    EXPECT_EQ(Text(text), "G:\\Later");

    // The installation directory may be expanded in place.
    context.InstallDirectory = "%WinDir%\\%InstallDrive%";
    ExpandPathVariables(context.InstallDirectory);
    EXPECT_EQ(Text(context.InstallDirectory), velt_tests::WindowsDirectory() + "\\");

    SetPathVariablesUninstallDirectory(nullptr);
    context.InstallDirectory = savedInstall;
    context.SharedDirectory = savedShared;
}

}  // namespace
