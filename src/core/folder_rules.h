// Where the system's special folders are: the places each lookup reads, in
// their order, and the fallback it ends in, kept as data; the cut-up and
// trailing-backslash rules; and the lookup itself over an interface to the
// registry, the shell and the environment, so that the whole order of
// sources runs on the build machine too. The Windows side of the sources is
// in platform/special_folders.h.
#pragma once

#include <cstdint>

#include "core/string.h"

enum class SpecialFolder : uint8_t {
    Desktop,
    CommonDesktop,
    Documents,
    CommonDocuments,
    Favorites,
    CommonFavorites,
    Fonts,
    StartMenu,
    CommonStartMenu,
    Programs,
    CommonPrograms,
    Startup,
    CommonStartup,
    AppData,
    CommonAppData,
    ProgramFiles,
    CommonFiles,
    Media,
    DeviceDirectory,  // driver information files
    WebRoot,
    WebServerRoot,
    LocalAppData,  // the user's application data that stays on this machine
    UserPrograms,  // programs installed for the user alone: LocalAppData\Programs
};
constexpr int32_t kSpecialFolderCount = 23;

// One place a lookup reads.
enum class FolderSourceKind : uint8_t {
    None,
    UserShellFolder,     // Shell Folders value of HKEY_CURRENT_USER
    MachineShellFolder,  // Shell Folders value of HKEY_LOCAL_MACHINE
    ShellId,             // the shell's path for a CSIDL number
    CurrentVersion,      // value below CurrentVersion of HKEY_LOCAL_MACHINE
    DevicePath,          // CurrentVersion "DevicePath" with "%SystemRoot%" expanded
    WebRootValue,        // "PathWWWRoot" of the web server's key
};

struct FolderSource {
    FolderSourceKind Kind;
    uint8_t Id;        // CSIDL number for ShellId
    const char* Name;  // registry value name, or null
};

// What a lookup answers when no source gave a path.
enum class FolderFallback : uint8_t {
    Empty,          // the empty text
    Fixed,          // Text itself
    WindowsJoined,  // the Windows directory joined with Text
    FolderJoined,   // Other's full lookup, joined with Text when Text is not empty
    // Machine "Common Startup" cut two levels up, else Other's lookup. The cut
    // keeps the separator that ends the remaining path; like every registry
    // path the result then loses that backslash unless it is a drive root, so
    // this folder ends in a backslash no more than the others do.
    CommonStartupUp2,
    CommonStartupUp1,  // machine "Common Startup" cut one level up, else Other's lookup
    ParentOfOther,     // Other's lookup made its parent directory (the web server root)
};

// The one-byte fields first, so the table has no padding between them.
struct FolderRule {
    SpecialFolder Folder;
    FolderFallback Fallback;
    SpecialFolder Other;
    FolderSource Sources[2];
    const char* Text;
};

// The rule of a folder; every folder has one.
const FolderRule& FolderRuleOf(SpecialFolder folder);

// What the lookups read. Registry reads answer the value as stored (empty
// when it cannot be read); the lookup applies the backslash rule itself.
class FolderSources {
  public:
    virtual ~FolderSources() = default;
    // Value `name` of the Shell Folders key of the user or of the machine.
    virtual String ShellFolderValue(bool machine, const char* name) = 0;
    // Value `name` of HKEY_LOCAL_MACHINE's CurrentVersion key; a key path
    // below CurrentVersion may precede the name.
    virtual String CurrentVersionValue(const char* name) = 0;
    // The shell's path for a CSIDL number; empty when the shell has none.
    virtual String ShellFolderPath(int32_t id) = 0;
    // "PathWWWRoot" of the web server's key; empty when the key is missing.
    virtual String WebRootValue() = 0;
    virtual String WindowsDirectoryPath() = 0;
    // Environment expansion in place; false and unchanged when it fails.
    virtual bool ExpandEnvironment(String& text) = 0;
};

// The full lookup: the sources in order, the first non-empty path, else the fallback.
String FindFolder(SpecialFolder folder, FolderSources& sources);

// A registry path of 4 or more characters loses one trailing backslash, so a
// drive root such as "C:\" keeps its own.
void DropRegistryPathBackslash(String& path);
// Remove the name (keeping the separator), then drop one trailing backslash.
String CutOneLevelUp(const String& path);
// Remove the name, drop one trailing backslash, remove the name again; the
// separator that ends the remaining path stays.
String CutTwoLevelsUp(const String& path);
// The web root with one trailing backslash dropped, cut to its directory
// part, and one trailing backslash dropped again.
String WebServerRootOf(const String& webRoot);
// Replaces the first "%SystemRoot%" (any letter case) by its expansion, when
// that expansion succeeds and is not empty; the rest stays as it is.
void ExpandFirstSystemRoot(String& value, FolderSources& sources);

// The Windows directory joined with "System32" on NT, "System" otherwise.
String FallbackSystemDirectory(const String& windowsDirectory, bool nt);
// The upper-case letter of a "BootDir" value that starts with a letter and a
// colon, else 'C'.
char BootDriveOf(const String& bootDirectory);
