/*
 * Finds a special folder by working through one table row: its sources are read in order, the
 * first non-empty path wins, and otherwise the row's fallback builds a path. What the system knows
 * comes in through the caller's FolderSources object. A fallback may look up another folder the
 * same way; such rows name a folder listed earlier in the table, which is why the recursion ends.
 * The remaining functions cut and trim paths for these steps or derive a directory or drive from
 * given values.
 */
#include "core/folder_rules.h"

#include "core/path.h"

namespace {

using K = FolderSourceKind;
using F = FolderFallback;
using S = SpecialFolder;

// Fills a source slot a rule does not use: ReadSource gives an empty path for it, so FindFolder
// moves on.
constexpr FolderSource kNone = {K::None, 0, nullptr};

constexpr FolderSource User(const char* name) {
    return {K::UserShellFolder, 0, name};
}
constexpr FolderSource Machine(const char* name) {
    return {K::MachineShellFolder, 0, name};
}
constexpr FolderSource Id(uint8_t csidl) {
    return {K::ShellId, csidl, nullptr};
}
constexpr FolderSource Version(const char* name) {
    return {K::CurrentVersion, 0, name};
}

// In the order of SpecialFolder.
// clang-format off
const FolderRule kRules[kSpecialFolderCount] = {
    {S::Desktop, F::WindowsJoined, S::Desktop, {User("Desktop"), Id(16)}, "Desktop"},
    {S::CommonDesktop, F::FolderJoined, S::Desktop, {Machine("Common Desktop"), Id(25)}, ""},
    {S::Documents, F::Fixed, S::Documents, {User("Personal"), Id(5)}, "c:\\My Documents"},
    {S::CommonDocuments, F::FolderJoined, S::Documents, {Machine("Common Documents"), Id(46)}, ""},
    {S::Favorites, F::WindowsJoined, S::Favorites, {User("Favorites"), Id(6)}, "Favorites"},
    {S::CommonFavorites, F::FolderJoined, S::Favorites, {Machine("Common Favorites"), Id(31)}, ""},
    {S::Fonts, F::WindowsJoined, S::Fonts, {User("Fonts"), Id(20)}, "Fonts"},
    {S::StartMenu, F::WindowsJoined, S::StartMenu, {User("Start Menu"), Id(11)}, "Start Menu"},
    {S::CommonStartMenu, F::CommonStartupUp2, S::StartMenu,
     {Machine("Common Start Menu"), Id(22)}, ""},
    {S::Programs, F::FolderJoined, S::StartMenu, {User("Programs"), Id(2)}, "Programs"},
    {S::CommonPrograms, F::CommonStartupUp1, S::Programs, {Machine("Common Programs"), Id(23)}, ""},
    {S::Startup, F::FolderJoined, S::Programs, {User("Startup"), Id(7)}, "StartUp"},
    {S::CommonStartup, F::FolderJoined, S::Startup, {Machine("Common Startup"), Id(24)}, ""},
    {S::AppData, F::Empty, S::AppData, {User("AppData"), Id(26)}, ""},
    {S::CommonAppData, F::Empty, S::CommonAppData,
     {Id(35), Version("Explorer\\Shell Folders\\Common AppData")}, ""},
    {S::ProgramFiles, F::Fixed, S::ProgramFiles,
     {Id(38), Version("ProgramFilesDir")}, "c:\\Program Files"},
    {S::CommonFiles, F::FolderJoined, S::ProgramFiles,
     {Id(43), Version("CommonFilesDir")}, "Common Files"},
    {S::Media, F::WindowsJoined, S::Media, {Version("MediaPath"), kNone}, "Media"},
    {S::DeviceDirectory, F::WindowsJoined, S::DeviceDirectory,
     {{K::DevicePath, 0, "DevicePath"}, kNone}, "INF"},
    {S::WebRoot, F::Fixed, S::WebRoot,
     {{K::WebRootValue, 0, "PathWWWRoot"}, kNone}, "c:\\Inetpub\\wwwroot"},
    {S::WebServerRoot, F::ParentOfOther, S::WebRoot, {kNone, kNone}, ""},
    // Systems older than the local application data folder have the
    // roaming one only.
    {S::LocalAppData, F::FolderJoined, S::AppData, {User("Local AppData"), Id(28)}, ""},
    {S::UserPrograms, F::FolderJoined, S::LocalAppData, {kNone, kNone}, "Programs"},
};
// clang-format on

const char kSystemRoot[] = "%SystemRoot%";
constexpr int32_t kSystemRootLength = 12;

// An empty result means the source has no answer. Paths from ShellFolderPath and WebRootValue are
// passed on as they come; the other kinds lose a trailing backslash.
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
    // Going through ReadSource drops a trailing backslash first, so that the cuts made by
    // FindFolder start at a folder name.
    return ReadSource(Machine("Common Startup"), sources);
}

}  // namespace

// The value is used directly as an index, so it must be below kSpecialFolderCount and the rows
// must keep the enum's order.
const FolderRule& FolderRuleOf(SpecialFolder folder) {
    return kRules[static_cast<int32_t>(folder)];
}

String FindFolder(SpecialFolder folder, FolderSources& sources) {
    const FolderRule& rule = FolderRuleOf(folder);
    for (const FolderSource& source : rule.Sources) {
        String path = ReadSource(source, sources);
        if (!path.IsEmpty()) return path;
    }
    // Reached only when both sources came back empty.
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
            // With "C:\Menu\Programs\Startup" in the registry, two levels up is "C:\Menu". Without
            // a value there is nothing to cut, and the rule's other folder is looked up instead.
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
    // Each case above returns, so this serves only a fallback value that has no case.
    return String();
}

// The length test protects drive roots: "C:\" has three characters and keeps its backslash, while
// "C:\Data\" becomes "C:\Data".
void DropRegistryPathBackslash(String& path) {
    if (path.Length() >= 4) path.DropTrailing('\\');
}

String CutOneLevelUp(const String& path) {
    String cut(path);
    RemoveName(cut);
    cut.DropTrailing('\\');
    return cut;
}

// The backslash has to go between the two removals, or the second would find no name at the end.
// Unlike CutOneLevelUp this leaves the end untrimmed; FindFolder trims it with the rule that
// spares a drive root.
String CutTwoLevelsUp(const String& path) {
    String cut(path);
    RemoveName(cut);
    cut.DropTrailing('\\');
    RemoveName(cut);
    return cut;
}

// The first drop makes "c:\Inetpub\wwwroot\" and the same path without its last backslash give one
// result, "c:\Inetpub"; the second removes the separator left behind the parent.
String WebServerRootOf(const String& webRoot) {
    String root(webRoot);
    root.DropTrailing('\\');
    root = DirectoryPart(root);
    root.DropTrailing('\\');
    return root;
}

// Only the variable's own text is expanded, so other variables and later occurrences in the value
// stay as written. With C:\Windows as the root, "%SystemRoot%\inf;D:\inf" becomes
// "C:\Windows\inf;D:\inf". If the expansion fails or is empty, the value stays unchanged.
void ExpandFirstSystemRoot(String& value, FolderSources& sources) {
    int32_t found = value.FindText(kSystemRoot, 0, String::IgnoreCase);
    if (found < 0) return;
    String root(kSystemRoot);
    if (!sources.ExpandEnvironment(root) || root.IsEmpty()) return;
    value.ReplaceRange(found, kSystemRootLength, root.CStr(), root.Length());
}

// The flag alone decides the name, without asking the system.
String FallbackSystemDirectory(const String& windowsDirectory, bool nt) {
    return JoinPath(windowsDirectory, nt ? "System32" : "System");
}

// "d:\boot" gives 'D'; an empty, one-character or network path gives 'C'. The length is tested
// first so that both characters exist when read.
char BootDriveOf(const String& bootDirectory) {
    if (bootDirectory.Length() >= 2 && bootDirectory.At(1) == ':' &&
        IsAsciiLetter(bootDirectory.At(0))) {
        return AsciiUpper(bootDirectory.At(0));
    }
    return 'C';
}
