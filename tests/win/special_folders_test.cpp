// Special folders and system information against the system itself. The
// expected values are read here through the system calls directly
// (SHGetSpecialFolderPathA, the registry, GetVersionExA ...), never through
// the code under test. Missing shell functions are shown through the table
// of entry points, missing registry values through a sources object whose
// registry answers are empty.
//
// Under Wine: "MediaPath" and "DevicePath" of CurrentVersion and the key
// "SOFTWARE\Microsoft\INetStp" do not exist, so the media, device and web
// folders take their fallbacks (the Windows directory joined with "Media"
// and "INF", "c:\Inetpub\wwwroot"). Every Shell Folders value exists and
// equals the shell's path for the same folder. The Wow64 redirection calls
// exist and answer FALSE with error 1, as on 32-bit Windows.
#include "platform/special_folders.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files_support.h"
#include "platform/environment.h"
#include "platform/system_info.h"
#include "win/registry_support.h"
#include "win/system_paths.h"

namespace {

// Copies by length rather than up to the first zero byte, so a stray zero inside the String makes
// a comparison fail instead of cutting the text short unnoticed.
std::string Text(const String& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

// ---- Direct reads -------------------------------------------------------------

const char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";

// A string value, "" when the key or the value is missing.
std::string RegText(HKEY root, const std::string& key, const char* name) {
    const velt_tests::RegistryValue value = velt_tests::ReadValue(root, key, name);
    // A value of another type, such as a number, counts as missing too, so the caller moves on to
    // its next source.
    return value.Found && (value.Type == REG_SZ || value.Type == REG_EXPAND_SZ) ? value.Text : "";
}

using velt_tests::KeyExists;

// A registry path of 4 or more characters without one trailing backslash.
std::string RegistryPath(std::string path) {
    // The limit of four keeps a drive root whole: "C:\" has three characters and stays, because
    // "C:" alone would mean the current directory of that drive. "D:\Common\" becomes "D:\Common".
    if (path.size() >= 4 && path.back() == '\\') path.pop_back();
    return path;
}

std::string Lower(std::string s) {
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // characters above 127 can be. The length stays the same, so a position found in the lowered
    // copy also fits the original string.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- The folders as this system records them -----------------------------------

// One source of the folder table: 'u' user Shell Folders, 'm' machine Shell
// Folders, 's' shell id, 'v' CurrentVersion value, 'd' DevicePath, 'w' web root.
struct Source {
    // Selects the branch in ReadDirectly. Zero matches no branch there and reads as empty, which
    // is how kNoSource works.
    char kind;
    // Value name for the registry kinds, null for 's'. For 'v' it may carry a subkey path in front
    // of the value name.
    const char* name;
    int id;
};

// Ties a folder to the places it is looked up in. The order of the sources is their precedence,
// since Expected returns the first answer that is not empty.
struct FolderRow {
    SpecialFolder folder;
    const char* label;
    Source sources[2];
};

const Source kNoSource = {0, nullptr, 0};

// User and common folders ask Shell Folders first and the shell second, while CommonAppData,
// ProgramFiles and CommonFiles ask the shell first. Rows with two empty sources, WebServerRoot and
// UserPrograms, go straight to ExpectedFallback, which derives them from another folder. Tests
// that loop over this table cover a new folder once it has a row here.
const FolderRow kRows[] = {
    {SpecialFolder::Desktop, "Desktop", {{'u', "Desktop", 0}, {'s', nullptr, 16}}},
    {SpecialFolder::CommonDesktop,
     "CommonDesktop",
     {{'m', "Common Desktop", 0}, {'s', nullptr, 25}}},
    {SpecialFolder::Documents, "Documents", {{'u', "Personal", 0}, {'s', nullptr, 5}}},
    {SpecialFolder::CommonDocuments,
     "CommonDocuments",
     {{'m', "Common Documents", 0}, {'s', nullptr, 46}}},
    {SpecialFolder::Favorites, "Favorites", {{'u', "Favorites", 0}, {'s', nullptr, 6}}},
    {SpecialFolder::CommonFavorites,
     "CommonFavorites",
     {{'m', "Common Favorites", 0}, {'s', nullptr, 31}}},
    {SpecialFolder::Fonts, "Fonts", {{'u', "Fonts", 0}, {'s', nullptr, 20}}},
    {SpecialFolder::StartMenu, "StartMenu", {{'u', "Start Menu", 0}, {'s', nullptr, 11}}},
    {SpecialFolder::CommonStartMenu,
     "CommonStartMenu",
     {{'m', "Common Start Menu", 0}, {'s', nullptr, 22}}},
    {SpecialFolder::Programs, "Programs", {{'u', "Programs", 0}, {'s', nullptr, 2}}},
    {SpecialFolder::CommonPrograms,
     "CommonPrograms",
     {{'m', "Common Programs", 0}, {'s', nullptr, 23}}},
    {SpecialFolder::Startup, "Startup", {{'u', "Startup", 0}, {'s', nullptr, 7}}},
    {SpecialFolder::CommonStartup,
     "CommonStartup",
     {{'m', "Common Startup", 0}, {'s', nullptr, 24}}},
    {SpecialFolder::AppData, "AppData", {{'u', "AppData", 0}, {'s', nullptr, 26}}},
    {SpecialFolder::CommonAppData,
     "CommonAppData",
     {{'s', nullptr, 35}, {'v', "Explorer\\Shell Folders\\Common AppData", 0}}},
    {SpecialFolder::ProgramFiles,
     "ProgramFiles",
     {{'s', nullptr, 38}, {'v', "ProgramFilesDir", 0}}},
    {SpecialFolder::CommonFiles, "CommonFiles", {{'s', nullptr, 43}, {'v', "CommonFilesDir", 0}}},
    {SpecialFolder::Media, "Media", {{'v', "MediaPath", 0}, kNoSource}},
    {SpecialFolder::DeviceDirectory, "DeviceDirectory", {{'d', "DevicePath", 0}, kNoSource}},
    {SpecialFolder::WebRoot, "WebRoot", {{'w', "PathWWWRoot", 0}, kNoSource}},
    {SpecialFolder::WebServerRoot, "WebServerRoot", {kNoSource, kNoSource}},
    {SpecialFolder::LocalAppData,
     "LocalAppData",
     {{'u', "Local AppData", 0}, {'s', nullptr, 28}}},
    {SpecialFolder::UserPrograms, "UserPrograms", {kNoSource, kNoSource}},
};

// What this system answers for one source, read directly.
std::string ReadDirectly(const Source& source, bool shellAvailable) {
    switch (source.kind) {
        case 'u':
            return RegistryPath(RegText(HKEY_CURRENT_USER, kShellFolders, source.name));
        case 'm':
            return RegistryPath(RegText(HKEY_LOCAL_MACHINE, kShellFolders, source.name));
        case 's':
            // Without the shell function this source is empty, so Expected passes on to the next
            // source, just as it does for a missing registry value.
            return shellAvailable ? velt_tests::ShellFolder(source.id) : "";
        case 'v': {
            std::string name(source.name);
            std::string key(kCurrentVersion);
            // Splits a name such as "Explorer\Shell Folders\Common AppData" at its last backslash:
            // the front part is appended to the CurrentVersion key and "Common AppData" is the
            // value read there. A plain name such as "ProgramFilesDir" has no backslash and is
            // read from CurrentVersion itself.
            size_t cut = name.rfind('\\');
            if (cut != std::string::npos) {
                key += "\\" + name.substr(0, cut);
                name = name.substr(cut + 1);
            }
            return RegistryPath(RegText(HKEY_LOCAL_MACHINE, key, name.c_str()));
        }
        case 'd': {
            std::string value =
                RegistryPath(RegText(HKEY_LOCAL_MACHINE, kCurrentVersion, source.name));
            // The search runs on a lowered copy so that "%SystemRoot%" is found in any spelling,
            // while the replacement below is made in the original text and keeps its case.
            size_t found = Lower(value).find("%systemroot%");
            std::string root = velt_tests::EnvironmentValue("SystemRoot");
            // 12 is the length of "%systemroot%" with both percent signs. Just the first
            // occurrence is replaced, and with no SystemRoot in the environment the text stays as
            // recorded.
            if (found != std::string::npos && !root.empty()) value.replace(found, 12, root);
            return value;
        }
        case 'w':
            // Unlike the other registry kinds this value keeps a trailing backslash, so the
            // WebServerRoot fallback has to strip one itself.
            return RegText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\INetStp", source.name);
        default:
            return "";
    }
}

// Declared ahead because Expected and ExpectedFallback call each other. The recursion ends because
// each fallback leads towards a folder with a fixed answer: CommonStartup asks Startup, then
// Programs, then StartMenu, which is built on the Windows directory.
std::string Expected(SpecialFolder folder, bool shellAvailable);

// The fallback of each folder, over this system's direct reads.
std::string ExpectedFallback(SpecialFolder folder, bool shell) {
    std::string windows = velt_tests::WindowsDirectory();
    // Read from the machine's key for the two common menu folders below. When it is missing the
    // string is empty, no backslash is found, and they fall back to the user's folders.
    std::string startup =
        RegistryPath(RegText(HKEY_LOCAL_MACHINE, kShellFolders, "Common Startup"));
    switch (folder) {
        case SpecialFolder::Desktop:
            return windows + "\\Desktop";
        case SpecialFolder::CommonDesktop:
            // Goes through Expected, not straight to the fallback text, so a desktop recorded for
            // the user is taken before the fixed path. The other common folders that borrow from a
            // user folder work the same way.
            return Expected(SpecialFolder::Desktop, shell);
        case SpecialFolder::Documents:
            return "c:\\My Documents";
        case SpecialFolder::CommonDocuments:
            return Expected(SpecialFolder::Documents, shell);
        case SpecialFolder::Favorites:
            return windows + "\\Favorites";
        case SpecialFolder::CommonFavorites:
            return Expected(SpecialFolder::Favorites, shell);
        case SpecialFolder::Fonts:
            return windows + "\\Fonts";
        case SpecialFolder::StartMenu:
            return windows + "\\Start Menu";
        case SpecialFolder::CommonStartMenu: {
            // Two levels up from "...\Start Menu\Programs\StartUp".
            size_t cut = startup.rfind('\\');
            // For "C:\Menu\Programs\StartUp" the first cut is before "StartUp" and this one before
            // "Programs".
            if (cut != std::string::npos) cut = startup.rfind('\\', cut - 1);
            // The cut backslash is kept and then offered to RegistryPath, which drops it from
            // "C:\Menu\" but leaves it on a drive root: "C:\Programs\StartUp" gives "C:\", not
            // "C:".
            return cut != std::string::npos && cut > 0 ? RegistryPath(startup.substr(0, cut + 1))
                                                       : Expected(SpecialFolder::StartMenu, shell);
        }
        case SpecialFolder::Programs:
            return Expected(SpecialFolder::StartMenu, shell) + "\\Programs";
        case SpecialFolder::CommonPrograms: {
            size_t cut = startup.rfind('\\');
            // One level up from the recorded startup folder: "C:\Menu\Programs\StartUp" gives
            // "C:\Menu\Programs".
            return cut != std::string::npos && cut > 0 ? startup.substr(0, cut)
                                                       : Expected(SpecialFolder::Programs, shell);
        }
        case SpecialFolder::Startup:
            return Expected(SpecialFolder::Programs, shell) + "\\StartUp";
        case SpecialFolder::CommonStartup:
            return Expected(SpecialFolder::Startup, shell);
        case SpecialFolder::AppData:
            // Empty is the final answer, not a sign to look further. That is why the first test
            // exempts the two application-data folders from its check for a path.
            return "";
        case SpecialFolder::CommonAppData:
            return "";
        case SpecialFolder::ProgramFiles:
            return "c:\\Program Files";
        case SpecialFolder::CommonFiles:
            // Built on the resolved program folder, so a recorded "D:\Apps" gives "D:\Apps\Common
            // Files" when common files has no source of its own.
            return Expected(SpecialFolder::ProgramFiles, shell) + "\\Common Files";
        case SpecialFolder::Media:
            return windows + "\\Media";
        case SpecialFolder::DeviceDirectory:
            return windows + "\\INF";
        case SpecialFolder::WebRoot:
            return "c:\\Inetpub\\wwwroot";
        case SpecialFolder::LocalAppData:
            return Expected(SpecialFolder::AppData, shell);
        case SpecialFolder::UserPrograms:
            return Expected(SpecialFolder::LocalAppData, shell) + "\\Programs";
        case SpecialFolder::WebServerRoot: {
            std::string root = Expected(SpecialFolder::WebRoot, shell);
            // Takes the parent of the web root. A trailing backslash must go first, or the cut
            // would remove only that: "c:\Inetpub\wwwroot\" becomes "c:\Inetpub\wwwroot" and then
            // "c:\Inetpub". The second strip matters when the path held a doubled backslash before
            // its last part.
            if (!root.empty() && root.back() == '\\') root.pop_back();
            root = root.substr(0, root.rfind('\\'));
            if (!root.empty() && root.back() == '\\') root.pop_back();
            return root;
        }
    }
    // Reached by a folder value that has no case above. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point at a new one.
    return "";
}

std::string Expected(SpecialFolder folder, bool shellAvailable) {
    // Walks the sources of the matching row in order and stops at the first path that is not
    // empty. The fallback is asked when both sources are empty or the folder has no row.
    for (const auto& row : kRows) {
        if (row.folder != folder) continue;
        for (const auto& source : row.sources) {
            std::string path = ReadDirectly(source, shellAvailable);
            if (!path.empty()) return path;
        }
    }
    return ExpectedFallback(folder, shellAvailable);
}

// The system's sources with every Shell Folders and CurrentVersion value
// missing, as on a system that records none of them.
class NoRegistrySources : public SystemFolderSources {
  public:
    // The shell table goes on to the base class, so a test can combine an empty registry with a
    // missing or a recording shell.
    explicit NoRegistrySources(const ShellFunctions& shell) : SystemFolderSources(shell) {}
    String ShellFolderValue(bool, const char*) override { return String(); }
    String CurrentVersionValue(const char* name) override {
        // A name that was not planted answers with an empty String, the same as a value missing
        // from the registry.
        auto found = versionValues.find(name);
        return found == versionValues.end() ? String() : String(found->second.c_str());
    }
    // Values a test plants by name. They are handed out unchanged, trailing backslash included, so
    // any trimming seen in a result was done by the code under test.
    std::map<std::string, std::string> versionValues;
};

// A recording stand-in for SHGetSpecialFolderPathA.
struct ShellCall {
    HWND owner;
    int id;
    BOOL create;
};
// Global because the shell entry point is a plain function pointer with no room for a context. A
// test clears the list before it counts calls.
std::vector<ShellCall> g_shellCalls;
BOOL g_shellAnswer = TRUE;

BOOL WINAPI RecordingGetPath(HWND owner, LPSTR path, int id, BOOL create) {
    // Recorded before the answer is chosen, so a refused call is counted as well.
    g_shellCalls.push_back({owner, id, create});
    if (!g_shellAnswer) return FALSE;
    // The id is part of the path, so the result itself shows which folder was asked for: id 24
    // gives "R:\shell\24".
    std::string text = "R:\\shell\\" + std::to_string(id);
    lstrcpyA(path, text.c_str());
    return TRUE;
}

struct NotifyCall {
    LONG event;
    UINT flags;
    std::string item;
    bool secondItem;
};
std::vector<NotifyCall> g_notifyCalls;

void WINAPI RecordingNotify(LONG event, UINT flags, LPCVOID item, LPCVOID second) {
    // The item is copied during the call because the caller's pointer need not outlive it. The
    // text "<null>" keeps a null item apart from an empty string.
    g_notifyCalls.push_back({event, flags,
                             item ? std::string(static_cast<const char*>(item)) : "<null>",
                             second != nullptr});
}

// ---- Folders ---------------------------------------------------------------------

TEST(FolderSystem, EveryFolderAsTheSystemRecordsIt) {
    // Taken before the first lookup, so the comparison after the loop shows a key that the lookups
    // created.
    bool webKeyBefore = KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\INetStp");
    for (const auto& row : kRows) {
        std::string expected = Expected(row.folder, true);
        EXPECT_EQ(Text(SpecialFolderPath(row.folder)), expected) << row.label;
        // Every folder but the application-data ones has a path on a set-up system.
        if (row.folder != SpecialFolder::AppData && row.folder != SpecialFolder::CommonAppData) {
            EXPECT_FALSE(expected.empty()) << row.label;
        }
    }
    // The web server's key is only read, never created.
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\INetStp"), webKeyBefore);
}

TEST(FolderSystem, WithoutTheShellFunctionTheRegistryAndFallbacksAnswer) {
    ShellFunctions missing;  // every entry null
    for (const auto& row : kRows) {
        EXPECT_EQ(Text(SpecialFolderPath(row.folder, missing)), Expected(row.folder, false))
            << row.label;
    }
    // The folders whose first source is the shell now come from CurrentVersion.
    EXPECT_EQ(Text(SpecialFolderPath(SpecialFolder::ProgramFiles, missing)),
              RegistryPath(RegText(HKEY_LOCAL_MACHINE, kCurrentVersion, "ProgramFilesDir")));
    // The value name of this folder carries the subkey "Explorer\Shell Folders", so the
    // CurrentVersion lookup ends in the machine's Shell Folders key.
    EXPECT_EQ(Text(SpecialFolderPath(SpecialFolder::CommonAppData, missing)),
              RegistryPath(RegText(HKEY_LOCAL_MACHINE, kShellFolders, "Common AppData")));
}

// The paths are spelled out instead of taken from Expected, which would read this system's real
// registry. The common folders show whole chains: CommonStartup passes through Startup and
// Programs to the start menu under the Windows directory.
TEST(FolderSystem, NothingRecordedGivesTheFixedFallbacks) {
    ShellFunctions missing;
    NoRegistrySources sources(missing);
    std::string windows = velt_tests::WindowsDirectory();
    struct Case {
        SpecialFolder folder;
        std::string path;
    } cases[] = {
        {SpecialFolder::Desktop, windows + "\\Desktop"},
        {SpecialFolder::CommonDesktop, windows + "\\Desktop"},
        {SpecialFolder::Documents, "c:\\My Documents"},
        {SpecialFolder::CommonDocuments, "c:\\My Documents"},
        {SpecialFolder::Favorites, windows + "\\Favorites"},
        {SpecialFolder::Fonts, windows + "\\Fonts"},
        {SpecialFolder::CommonStartMenu, windows + "\\Start Menu"},
        {SpecialFolder::CommonPrograms, windows + "\\Start Menu\\Programs"},
        {SpecialFolder::CommonStartup, windows + "\\Start Menu\\Programs\\StartUp"},
        {SpecialFolder::AppData, ""},
        {SpecialFolder::CommonAppData, ""},
        {SpecialFolder::ProgramFiles, "c:\\Program Files"},
        {SpecialFolder::CommonFiles, "c:\\Program Files\\Common Files"},
        {SpecialFolder::Media, windows + "\\Media"},
        {SpecialFolder::DeviceDirectory, windows + "\\INF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(FindFolder(c.folder, sources)), c.path) << static_cast<int>(c.folder);
    }
}

TEST(FolderSystem, ShellIsAskedWithoutOwnerAndWithoutCreation) {
    ShellFunctions recording;
    recording.getSpecialFolderPathA = RecordingGetPath;
    NoRegistrySources sources(recording);
    g_shellCalls.clear();
    g_shellAnswer = TRUE;
    // The Shell Folders value is empty here, so the lookup reaches its second source, the shell.
    EXPECT_EQ(Text(FindFolder(SpecialFolder::CommonStartup, sources)), "R:\\shell\\24");
    // Fatal on failure, because the lines below index into the list.
    ASSERT_EQ(g_shellCalls.size(), 1u);
    EXPECT_EQ(g_shellCalls[0].owner, nullptr);
    EXPECT_EQ(g_shellCalls[0].id, 24);
    // Asking for a path must not create the folder as a side effect.
    EXPECT_EQ(g_shellCalls[0].create, FALSE);

    // A shell that answers FALSE is no source: common files falls to its
    // CurrentVersion value.
    g_shellCalls.clear();
    g_shellAnswer = FALSE;
    // The trailing backslash is planted on purpose: the expected result without it shows that the
    // lookup trims the value.
    sources.versionValues["CommonFilesDir"] = "D:\\Common\\";
    EXPECT_EQ(Text(FindFolder(SpecialFolder::CommonFiles, sources)), "D:\\Common");
    // Shows that the shell really was asked once, and that its refusal led to the registry value.
    ASSERT_EQ(g_shellCalls.size(), 1u);
    EXPECT_EQ(g_shellCalls[0].id, 43);
    // The flag is shared by the whole program, so it is put back for tests that run later.
    g_shellAnswer = TRUE;
}

TEST(FolderSystem, DevicePathGetsTheSystemRootOfTheEnvironment) {
    ShellFunctions missing;
    NoRegistrySources sources(missing);
    // Only the placeholder may change. With a system root of "C:\windows" the result is
    // "C:\windows\inf;D:\drivers", and the second directory of the list stays.
    sources.versionValues["DevicePath"] = "%SystemRoot%\\inf;D:\\drivers";
    std::string root = velt_tests::EnvironmentValue("SystemRoot");
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(Text(FindFolder(SpecialFolder::DeviceDirectory, sources)),
              root + "\\inf;D:\\drivers");
}

// ---- Shell notifications -----------------------------------------------------------

TEST(FolderNotify, CallsTheShellWithTheDocumentedArguments) {
    ShellFunctions recording;
    recording.changeNotify = RecordingNotify;
    g_notifyCalls.clear();
    EXPECT_TRUE(NotifyAssociationsChanged(recording));
    EXPECT_TRUE(NotifyFolderUpdated(recording, "C:\\Program Files\\App"));
    // Blank, empty and null paths are refused before the shell is reached. The count of two calls
    // below proves it, since these three add none.
    EXPECT_FALSE(NotifyFolderUpdated(recording, "  "));
    EXPECT_FALSE(NotifyFolderUpdated(recording, ""));
    EXPECT_FALSE(NotifyFolderUpdated(recording, nullptr));
    ASSERT_EQ(g_notifyCalls.size(), 2u);
    EXPECT_EQ(g_notifyCalls[0].event, 0x08000000);
    EXPECT_EQ(g_notifyCalls[0].flags, 0u);
    EXPECT_EQ(g_notifyCalls[0].item, "<null>");
    EXPECT_FALSE(g_notifyCalls[0].secondItem);
    EXPECT_EQ(g_notifyCalls[1].event, 0x1000);
    EXPECT_EQ(g_notifyCalls[1].flags, 1u);
    EXPECT_EQ(g_notifyCalls[1].item, "C:\\Program Files\\App");
    EXPECT_FALSE(g_notifyCalls[1].secondItem);

    ShellFunctions missing;
    // An entry point that is null gives false instead of a call through a null pointer.
    EXPECT_FALSE(NotifyAssociationsChanged(missing));
    EXPECT_FALSE(NotifyFolderUpdated(missing, "C:\\"));
}

TEST(FolderNotify, TheSystemShellIsBound) {
    EXPECT_NE(ShellBinding().getSpecialFolderPathA, nullptr);
    EXPECT_NE(ShellBinding().changeNotify, nullptr);
    EXPECT_TRUE(NotifyAssociationsChanged());
    EXPECT_TRUE(NotifyFolderUpdated(TemporaryDirectory().CStr()));
}

// ---- System information ---------------------------------------------------------------

OSVERSIONINFOA DirectVersion() {
    OSVERSIONINFOA info = {};
    // GetVersionExA fails unless the size is set beforehand, and the structure would then stay all
    // zero.
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(&info);
    return info;
}

TEST(SystemInfo, VersionOfTheRunningSystem) {
    OSVERSIONINFOA info = DirectVersion();
    OsVersion v = CurrentOsVersion();
    // Windows may answer a process according to its manifest or compatibility settings. Both
    // readings are made in this same process, so they are comparable even then.
    EXPECT_EQ(v.PlatformId, info.dwPlatformId);
    EXPECT_EQ(v.Major, info.dwMajorVersion);
    EXPECT_EQ(v.Minor, info.dwMinorVersion);
    EXPECT_EQ(OsClassificationBit(), OsClassification(v));
    EXPECT_EQ(Text(OsName()), Text(OsDisplayName(v)));
    EXPECT_EQ(IsNt(), info.dwPlatformId == VER_PLATFORM_WIN32_NT);
}

TEST(SystemInfo, SystemDirectoryAndBootDrive) {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    EXPECT_EQ(Text(SystemDirectory()), system);

    std::string bootDir = RegText(HKEY_LOCAL_MACHINE,
                                  "Software\\Microsoft\\Windows\\CurrentVersion\\Setup", "BootDir");
    // Accepts a letter followed by a colon: "c:\" gives 'C'. A missing value or a path without a
    // drive letter, such as a network path, gives the default 'C'.
    char letter = bootDir.size() >= 2 && bootDir[1] == ':' &&
                          std::isalpha(static_cast<unsigned char>(bootDir[0]))
                      ? static_cast<char>(std::toupper(static_cast<unsigned char>(bootDir[0])))
                      : 'C';
    EXPECT_EQ(BootDriveLetter(), letter) << bootDir;
}

TEST(SystemInfo, FontEntriesInTheSystemsFontKey) {
    const char* key = IsNt() ? "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"
                             : "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
    // The test writes to the machine's real font key and so needs the right to do that. The
    // process id in the name keeps it clear of installed fonts and of a parallel run.
    std::string name = "Velt Test Font " + std::to_string(GetCurrentProcessId()) + " (TrueType)";
    ASSERT_TRUE(SetFontEntry(name.c_str(), "velttest.ttf"));
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key, name.c_str()), "velttest.ttf");
    EXPECT_TRUE(RemoveFontEntry(name.c_str()));
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, key, name.c_str()), "");
    EXPECT_FALSE(RemoveFontEntry(name.c_str()));  // nothing left to delete
}

BOOL WINAPI ReportsWow64(HANDLE, PBOOL wow64) {
    *wow64 = TRUE;
    return TRUE;
}
BOOL WINAPI ReportsNative(HANDLE, PBOOL wow64) {
    *wow64 = FALSE;
    return TRUE;
}
// Sets the flag but reports failure, so a caller that looks at the flag without checking the
// return value is caught.
BOOL WINAPI FailsWithWow64Set(HANDLE, PBOOL wow64) {
    *wow64 = TRUE;
    return FALSE;
}

PVOID g_redirectionStorage = nullptr;
BOOL WINAPI DisableSucceeds(PVOID* previous) {
    // Keeps the address of the caller's variable, not its content, so the test can show that the
    // pointer is passed through unchanged.
    g_redirectionStorage = previous;
    *previous = reinterpret_cast<PVOID>(0x1234);
    return TRUE;
}
PVOID g_revertedWith = nullptr;
BOOL WINAPI RevertSucceeds(PVOID previous) {
    g_revertedWith = previous;
    return TRUE;
}

TEST(SystemInfo, ThirtyTwoBitOnSixtyFourBit) {
    using Query = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Looked up at run time because a system may lack the function, in which case the expected
    // answer is false. The step through void (*)() avoids the compiler's warning about casting
    // between unlike function types.
    auto direct = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    bool expected = direct && direct(GetCurrentProcess(), &wow64) && wow64;
    EXPECT_EQ(Is32BitOn64Bit(), expected);  // Wine's 32-bit prefix: false

    EXPECT_FALSE(Is32BitOn64Bit(nullptr));
    EXPECT_TRUE(Is32BitOn64Bit(ReportsWow64));
    EXPECT_FALSE(Is32BitOn64Bit(ReportsNative));
    EXPECT_FALSE(Is32BitOn64Bit(FailsWithWow64Set));
}

TEST(SystemInfo, RedirectionSwitch) {
    using Disable = BOOL(WINAPI*)(PVOID*);
    HMODULE kernel = GetModuleHandleA("kernel32");
    auto direct = reinterpret_cast<Disable>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")));
    ASSERT_NE(direct, nullptr);
    PVOID directState = nullptr;
    // Cleared so that the code read after the call comes from this call and not from an earlier
    // one.
    SetLastError(0);
    BOOL directResult = direct(&directState);
    // Read at once, since the next system call may overwrite it.
    DWORD directError = GetLastError();
    if (directResult) {
        // A 64-bit system: put the redirection back before going on.
        using Revert = BOOL(WINAPI*)(PVOID);
        reinterpret_cast<Revert>(reinterpret_cast<void (*)()>(
            GetProcAddress(kernel, "Wow64RevertWow64FsRedirection")))(directState);
    }

    void* saved = nullptr;
    SetLastError(0);
    bool disabled = DisableRedirection(&saved);
    EXPECT_EQ(disabled, directResult != FALSE);
    if (!disabled) {
        // Wine and 32-bit Windows: FALSE with ERROR_INVALID_FUNCTION, kept
        // across the release of the library.
        EXPECT_EQ(GetLastError(), directError);
        EXPECT_EQ(GetLastError(), 1u);
    }
    SetLastError(0);
    // Called even when disabling failed, to check that reverting fails the same way. Where
    // disabling worked, this restores redirection for the thread, and leaving it out would change
    // the file paths seen by later tests.
    bool reverted = RevertRedirection(saved);
    EXPECT_EQ(reverted, disabled);
    if (!reverted) {
        EXPECT_EQ(GetLastError(), 1u);
    }

    // Through the entry points given.
    void* state = nullptr;
    EXPECT_FALSE(DisableRedirection(nullptr, &state));
    EXPECT_FALSE(RevertRedirection(nullptr, state));
    EXPECT_TRUE(DisableRedirection(DisableSucceeds, &state));
    EXPECT_EQ(g_redirectionStorage, &state);
    // The value is an arbitrary marker that is compared and never dereferenced. It must come back
    // from the disable call and reach the revert call unchanged.
    EXPECT_EQ(state, reinterpret_cast<void*>(0x1234));
    EXPECT_TRUE(RevertRedirection(RevertSucceeds, state));
    EXPECT_EQ(g_revertedWith, reinterpret_cast<void*>(0x1234));
}

// ---- Other Windows versions -----------------------------------------------------------
//
// Wine answers the version chosen for an executable's name under
// HKCU\Software\Wine\AppDefaults\<name>\Version. A copy of this test program
// with a name of its own runs the probe below with such a version and writes
// what the code under test answered to a file.

const char kProbeVariable[] = "VELT_VERSION_PROBE_OUTPUT";

bool RunningOnWine() {
    // Wine's ntdll exports this function and that of Windows does not. The library is loaded in
    // every Windows process, so the module handle is there.
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(SystemInfoProbe, WritesTheAnswersOfThisProcess) {
    // The variable is set by SystemInfo.OtherVersions around its child process. In an ordinary run
    // it is missing and this test skips itself.
    std::string output = velt_tests::EnvironmentValue(kProbeVariable);
    if (output.empty()) GTEST_SKIP() << "runs only as the child of SystemInfo.OtherVersions";
    OsVersion v = CurrentOsVersion();
    std::string fontName = "Velt Probe Font " + std::to_string(GetCurrentProcessId());
    bool fontWritten = SetFontEntry(fontName.c_str(), "probe.ttf");
    // Both possible keys are read before the entry is removed, so the output can tell which one
    // the code chose for the reported version.
    std::string windowsKeyValue =
        RegText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts",
                fontName.c_str());
    std::string ntKeyValue =
        RegText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                fontName.c_str());
    bool fontRemoved = RemoveFontEntry(fontName.c_str());

    std::ofstream out(output);
    // The parent compares this line as text, so the order and the single spaces must match the
    // answers in SystemInfo.OtherVersions. Booleans print as 1 or 0: "1 4 10 8 0 1 1 1 windows" is
    // platform 1, version 4.10, bit 8, not NT, 95 or 98, written, removed, and found in the
    // windows key.
    out << v.PlatformId << " " << v.Major << " " << v.Minor << " " << OsClassificationBit() << " "
        << IsNt() << " " << IsWindows95Or98() << " " << fontWritten << " " << fontRemoved << " "
        << (windowsKeyValue == "probe.ttf" ? "windows"
            : ntKeyValue == "probe.ttf"    ? "nt"
                                           : "none")
        << "\n"
        << Text(OsName()) << "\n";
}

TEST(SystemInfo, OtherVersions) {
    if (!RunningOnWine()) GTEST_SKIP() << "the version is chosen through Wine's settings";
    struct Case {
        const char* setting;
        const char* answers;  // platform major minor bit nt 95/98 written removed key
        const char* name;
    } cases[] = {
        {"win98", "1 4 10 8 0 1 1 1 windows", "Windows 98"},
        {"winme", "1 4 90 16 0 0 1 1 windows", "Windows ME"},
        {"win2k", "2 5 0 128 1 0 1 1 nt", "Windows 2000"},
    };
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string tag = std::to_string(GetCurrentProcessId());
    std::string directory = TemporaryDirectory().CStr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Wine looks up the setting by the name of the executable, so the copy needs a name of its
        // own; otherwise the setting would also apply to other runs of this program.
        std::string exeName = "velt_version_probe_" + tag + "_" + c.setting + ".exe";
        std::string copy = directory + "\\" + exeName;
        std::string output = directory + "\\velt_version_probe_" + tag + ".txt";
        std::string settingKey = "Software\\Wine\\AppDefaults\\" + exeName;
        ASSERT_TRUE(CopyFileA(self, copy.c_str(), FALSE)) << GetLastError();
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, settingKey.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size of a REG_SZ value includes the terminating zero, hence the added one.
        RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.setting),
                       static_cast<DWORD>(strlen(c.setting) + 1));
        RegCloseKey(key);
        // The three cases share one output name. Removing an old file first keeps a child that
        // writes nothing from passing on earlier answers.
        DeleteFileA(output.c_str());

        SetEnvironmentVariableA(kProbeVariable, output.c_str());
        // The child inherits the variable set above. The filter limits it to the probe, so it does
        // not run this test again and start children of its own.
        int code = files_test::RunHelper(
            "\"" + copy + "\" --gtest_filter=SystemInfoProbe.* --gtest_brief=1", nullptr, 60000);
        // Cleared along with the setting and the copy before the results are checked, so failed
        // expectations leave none of them behind.
        SetEnvironmentVariableA(kProbeVariable, nullptr);
        RegDeleteKeyA(HKEY_CURRENT_USER, settingKey.c_str());
        DeleteFileA(copy.c_str());

        EXPECT_EQ(code, 0);
        // If the child wrote no file, both strings stay empty and the comparisons below fail.
        std::ifstream in(output);
        std::string answers, name;
        std::getline(in, answers);
        std::getline(in, name);
        // Closed before the deletion, because Windows normally refuses to delete a file that is
        // still open.
        in.close();
        DeleteFileA(output.c_str());
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(name, c.name);
    }
}

}  // namespace
