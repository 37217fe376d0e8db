#include "core/folder_rules.h"

#include "core/path.h"

namespace {

using K = FolderSourceKind;
using F = FolderFallback;
using S = SpecialFolder;

constexpr FolderSource kNone = {K::None, nullptr, 0};

constexpr FolderSource User(const char* name) {
    return {K::UserShellFolder, name, 0};
}
constexpr FolderSource Machine(const char* name) {
    return {K::MachineShellFolder, name, 0};
}
constexpr FolderSource Id(int32_t csidl) {
    return {K::ShellId, nullptr, csidl};
}
constexpr FolderSource Version(const char* name) {
    return {K::CurrentVersion, name, 0};
}

// In the order of SpecialFolder.
// clang-format off
const FolderRule kRules[kSpecialFolderCount] = {
    {S::Desktop, {User("Desktop"), Id(16)}, F::WindowsJoined, "Desktop", S::Desktop},
    {S::CommonDesktop, {Machine("Common Desktop"), Id(25)}, F::FolderJoined, "", S::Desktop},
    {S::Documents, {User("Personal"), Id(5)}, F::Fixed, "c:\\My Documents", S::Documents},
    {S::CommonDocuments, {Machine("Common Documents"), Id(46)}, F::FolderJoined, "",
     S::Documents},
    {S::Favorites, {User("Favorites"), Id(6)}, F::WindowsJoined, "Favorites", S::Favorites},
    {S::CommonFavorites, {Machine("Common Favorites"), Id(31)}, F::FolderJoined, "",
     S::Favorites},
    {S::Fonts, {User("Fonts"), Id(20)}, F::WindowsJoined, "Fonts", S::Fonts},
    {S::StartMenu, {User("Start Menu"), Id(11)}, F::WindowsJoined, "Start Menu", S::StartMenu},
    {S::CommonStartMenu, {Machine("Common Start Menu"), Id(22)}, F::CommonStartupUp2, "",
     S::StartMenu},
    {S::Programs, {User("Programs"), Id(2)}, F::FolderJoined, "Programs", S::StartMenu},
    {S::CommonPrograms, {Machine("Common Programs"), Id(23)}, F::CommonStartupUp1, "",
     S::Programs},
    {S::Startup, {User("Startup"), Id(7)}, F::FolderJoined, "StartUp", S::Programs},
    {S::CommonStartup, {Machine("Common Startup"), Id(24)}, F::FolderJoined, "", S::Startup},
    {S::AppData, {User("AppData"), Id(26)}, F::Empty, "", S::AppData},
    {S::CommonAppData, {Id(35), Version("Explorer\\Shell Folders\\Common AppData")}, F::Empty, "",
     S::CommonAppData},
    {S::ProgramFiles, {Id(38), Version("ProgramFilesDir")}, F::Fixed, "c:\\Program Files",
     S::ProgramFiles},
    {S::CommonFiles, {Id(43), Version("CommonFilesDir")}, F::FolderJoined, "Common Files",
     S::ProgramFiles},
    {S::Media, {Version("MediaPath"), kNone}, F::WindowsJoined, "Media", S::Media},
    {S::DeviceDirectory, {{K::DevicePath, "DevicePath", 0}, kNone}, F::WindowsJoined, "INF",
     S::DeviceDirectory},
    {S::WebRoot, {{K::WebRootValue, "PathWWWRoot", 0}, kNone}, F::Fixed, "c:\\Inetpub\\wwwroot",
     S::WebRoot},
    {S::WebServerRoot, {kNone, kNone}, F::ParentOfOther, "", S::WebRoot},
};
// clang-format on

const char kSystemRoot[] = "%SystemRoot%";
constexpr int32_t kSystemRootLength = 12;

String ReadSource(const FolderSource& source, FolderSources& sources) {
    String path;
    switch (source.Kind) {
        case K::None:
            break;
        case K::UserShellFolder:
        case K::MachineShellFolder:
            path = sources.ShellFolderValue(source.Kind == K::MachineShellFolder, source.Name);
            DropRegistryPathBackslash(path);
            break;
        case K::ShellId:
            path = sources.ShellFolderPath(source.Id);
            break;
        case K::CurrentVersion:
            path = sources.CurrentVersionValue(source.Name);
            DropRegistryPathBackslash(path);
            break;
        case K::DevicePath:
            path = sources.CurrentVersionValue(source.Name);
            DropRegistryPathBackslash(path);
            ExpandFirstSystemRoot(path, sources);
            break;
        case K::WebRootValue:
            path = sources.WebRootValue();
            break;
    }
    return path;
}

// "Common Startup" of the machine as a registry read gives it.
String CommonStartupValue(FolderSources& sources) {
    return ReadSource(Machine("Common Startup"), sources);
}

}  // namespace

const FolderRule& FolderRuleOf(SpecialFolder folder) {
    return kRules[static_cast<int32_t>(folder)];
}

String FindFolder(SpecialFolder folder, FolderSources& sources) {
    const FolderRule& rule = FolderRuleOf(folder);
    for (const FolderSource& source : rule.Sources) {
        String path = ReadSource(source, sources);
        if (!path.IsEmpty()) return path;
    }
    switch (rule.Fallback) {
        case F::Empty:
            return String();
        case F::Fixed:
            return String(rule.Text);
        case F::WindowsJoined:
            return JoinPath(sources.WindowsDirectoryPath(), rule.Text);
        case F::FolderJoined:
            return JoinPath(FindFolder(rule.Other, sources), rule.Text);
        case F::CommonStartupUp2: {
            String path = CutTwoLevelsUp(CommonStartupValue(sources));
            DropRegistryPathBackslash(path);
            return path.IsEmpty() ? FindFolder(rule.Other, sources) : path;
        }
        case F::CommonStartupUp1: {
            String path = CutOneLevelUp(CommonStartupValue(sources));
            return path.IsEmpty() ? FindFolder(rule.Other, sources) : path;
        }
        case F::ParentOfOther:
            return WebServerRootOf(FindFolder(rule.Other, sources));
    }
    return String();
}

void DropRegistryPathBackslash(String& path) {
    if (path.Length() >= 4) path.DropTrailing('\\');
}

String CutOneLevelUp(const String& path) {
    String cut(path);
    RemoveName(cut);
    cut.DropTrailing('\\');
    return cut;
}

String CutTwoLevelsUp(const String& path) {
    String cut(path);
    RemoveName(cut);
    cut.DropTrailing('\\');
    RemoveName(cut);
    return cut;
}

String WebServerRootOf(const String& webRoot) {
    String root(webRoot);
    root.DropTrailing('\\');
    root = DirectoryPart(root);
    root.DropTrailing('\\');
    return root;
}

void ExpandFirstSystemRoot(String& value, FolderSources& sources) {
    int32_t found = value.FindText(kSystemRoot, 0, String::IgnoreCase);
    if (found < 0) return;
    String root(kSystemRoot);
    if (!sources.ExpandEnvironment(root) || root.IsEmpty()) return;
    value.ReplaceRange(found, kSystemRootLength, root.CStr(), root.Length());
}

String FallbackSystemDirectory(const String& windowsDirectory, bool nt) {
    return JoinPath(windowsDirectory, nt ? "System32" : "System");
}

char BootDriveOf(const String& bootDirectory) {
    if (bootDirectory.Length() >= 2 && bootDirectory.At(1) == ':' &&
        IsAsciiLetter(bootDirectory.At(0))) {
        return AsciiUpper(bootDirectory.At(0));
    }
    return 'C';
}
