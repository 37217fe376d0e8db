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

namespace {

std::string Text(const String& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

std::string RegText(HKEY root, const char* key, const char* name) {
    HKEY handle;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return "";
    char data[4096] = {};
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    LONG result =
        RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return "";
    return std::string(data);
}

std::string ShellPath(int csidl) {
    char path[MAX_PATH] = {};
    return SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE) ? std::string(path) : "";
}

std::string WindowsDir() {
    char path[MAX_PATH] = {};
    GetWindowsDirectoryA(path, MAX_PATH);
    return path;
}

std::string EnvironmentValue(const char* name) {
    std::vector<char> value(32768);
    DWORD n = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    return std::string(value.data(), n < value.size() ? n : 0);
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
    std::string windows = WindowsDir();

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
    if (root != std::string::npos) device.replace(root, 12, EnvironmentValue("SystemRoot"));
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
        {"%CommonDir%", ShellPath(43)},
        {"%InstallDir%", kInstallDirectory},
        {"%InstallDrive%", "D:"},
        {"%UninstallDir%", kUninstallDirectory},
        {"%ProgramsDir%", ShellPath(38)},
        {"%SharedDir%", kSharedDirectory},
        {"%SystemDir%", system},
        {"%InstallerDir%", installer.substr(0, slash)},
        {"%InstallerDrive%",
         installer[1] == ':' ? std::string(1, static_cast<char>(std::toupper(installer[0]))) : ""},
        {"%InstallerFilename%", installer.substr(slash + 1)},
        {"%InstallerFilepath%", installer},
        {"%DeviceDir%", device},
        {"%MediaDir%", media},
        {"%FavoritesDir%", ShellPath(6)},
        {"%FavoritesAllDir%", ShellPath(31)},
        {"%FontDir%", ShellPath(20)},
        {"%DesktopDir%", ShellPath(16)},
        {"%DesktopAllDir%", ShellPath(25)},
        {"%DocumentDir%", ShellPath(5)},
        {"%DocumentAllDir%", ShellPath(46)},
        {"%StartMenuDir%", ShellPath(11)},
        {"%StartMenuAllDir%", ShellPath(22)},
        {"%SMProgramsDir%", ShellPath(2)},
        {"%SMProgramsAllDir%", ShellPath(23)},
        {"%StartupDir%", ShellPath(7)},
        {"%StartupAllDir%", ShellPath(24)},
        {"%Inetpub%", inetpub},
        {"%AppDataDir%", ShellPath(26)},
        {"%AppDataAllDir%", ShellPath(35)},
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
    std::string windows = WindowsDir();
    struct Case {
        std::string installDirectory;
        std::string text;
        std::string result;
    } cases[] = {
        // An installation directory that holds a later placeholder is expanded further.
        {"%WinDir%\\App", "%InstallDir%\\bin", windows + "\\App\\bin"},
        // Environment variables, after the path variables.
        {"C:\\App", "%InstallDir%;%Path%", "C:\\App;" + EnvironmentValue("PATH")},
        {"%SystemRoot%\\App", "%InstallDir%", EnvironmentValue("SystemRoot") + "\\App"},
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
    EXPECT_EQ(Text(context.InstallDirectory), WindowsDir() + "\\");

    SetPathVariablesUninstallDirectory(nullptr);
    context.InstallDirectory = savedInstall;
    context.SharedDirectory = savedShared;
}

}  // namespace
