// The uninstaller's rules that need no system: reading the flag words back
// from the uninstall key, splitting the list of "Uninstall.DAT" into files,
// folders and keys, the order and the upward walks of folder removal, and
// the text of the script that deletes the uninstaller after it has ended.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"
#include "core/string_table.h"
#include "core/uninstall_data.h"

// "ProductFlags": the signed 64-bit decimal number that starts at the text's
// first digit, sign or point, with every comma removed first; 0 without one.
int64_t ReadProductFlags(const String& text);
// The low half is Flags, the high half Flags2.
inline uint32_t LowFlags(int64_t productFlags) {
    return static_cast<uint32_t>(static_cast<uint64_t>(productFlags));
}
inline uint32_t HighFlags(int64_t productFlags) {
    return static_cast<uint32_t>(static_cast<uint64_t>(productFlags) >> 32);
}

// The uninstaller's table: the strings section's entries as language 0 of
// `table`, started afresh with the rows 0 to 1000; a number given twice
// keeps its last text.
void LoadUninstallStrings(StringTable& table, const Vector<UninstallDataContents::Entry>& entries);

// One line of the list: a file to delete, a folder to remove when empty
// ("~" in front), or a key below HKEY_CLASSES_ROOT to delete ("!" in front).
enum class UninstallLineKind : uint8_t { File, Folder, ClassesKey };
struct UninstallLine {
    UninstallLineKind Kind = UninstallLineKind::File;
    String Text;  // without its prefix
};

// The list's lines in order; a line ends at CR, LF, CR LF, LF CR or a zero
// byte, and empty lines are left out.
Vector<UninstallLine> SplitUninstallList(const String& listText);

// The progress position while the list is worked through: 10 plus the whole
// part of 80 times the share of the `total` lines already passed.
int RemovalProgressPosition(int32_t passed, int32_t total);

// Longest first, so that a folder inside another goes before it; folders of
// equal length keep their order.
void SortFoldersLongestFirst(Array& folders);

// What the walks below ask of the system: remove the folder when it is
// empty; false when it is not removed.
class EmptyFolderRemover {
  public:
    virtual ~EmptyFolderRemover() = default;
    virtual bool RemoveEmptyFolder(const String& folder) = 0;
};

// Removes `folder` when empty, then each parent in turn, until a removal
// fails, the folder reached is `installDirectory` (compared exactly but for
// ASCII letter case; it is never removed here), or it is a root or shorter
// (3 characters or fewer). A removed folder loses one trailing backslash
// before its parent is taken.
void RemoveFolderAndEmptyParents(const String& folder, const String& installDirectory,
                                 EmptyFolderRemover& remover);

// The product's Start Menu folder, `programsFolder` joined with
// `productStartMenu`: removed when empty, then its parents, at most 20
// folders, until a removal fails. The walk ends before the Programs folder
// itself (compared as paths): that folder is the system's, and a blank
// `productStartMenu` names nothing else.
void RemoveStartMenuFolders(const String& programsFolder, const String& productStartMenu,
                            EmptyFolderRemover& remover);

// True when `installDirectory` names `programFiles` or `windowsDirectory`
// (as paths: letter case and one trailing backslash ignored), which the
// whole-directory removal must leave alone.
bool IsSystemDirectory(const String& installDirectory, const String& programFiles,
                       const String& windowsDirectory);

// True when the whole-directory removal must leave `installDirectory` alone:
// it is a drive root ("C:", "C:\") or a share root ("\\server\share"), or it
// names one of `protectedFolders` or a folder that holds one at any depth
// (so the profile and the folder of all profiles go with the user's desktop),
// compared as paths: letter case and trailing backslashes ignored, slashes
// read as backslashes. Blank entries protect nothing.
bool IsProtectedFromTreeRemoval(const String& installDirectory, const Array& protectedFolders);

// Whether `path`, a key below HKEY_CLASSES_ROOT, is one the uninstaller never
// deletes whole whatever its data file lists: the root itself (a blank
// path), a path with an empty component, or a key that holds every
// program's registrations (CLSID, Interface, TypeLib, *, Directory,
// Folder). Letter case, blanks around it and backslashes at its ends do not
// matter.
bool IsSharedClassKey(const String& path);

// The script that removes the uninstaller once its process has ended: a
// loop deleting `programPath` until it is gone, pausing a second between
// tries and giving up after `tries` of them, then "rd" of the uninstall
// directory (only with a subdirectory) and of the installation directory,
// each removed only when empty, and last the deletion of `scriptPath`
// itself, whether the program went or not. CR LF line ends. Every "%" of a
// path is doubled, since the command interpreter would read it as the start
// of a variable.
constexpr uint32_t kSelfRemovalTries = 60;
String SelfRemovalScript(const String& programPath, const String& uninstallSubdirectory,
                         const String& uninstallDirectory, const String& installDirectory,
                         const String& scriptPath, uint32_t tries = kSelfRemovalTries);

// The name of the script's file for one attempt; each attempt gives another.
String SelfRemovalScriptName(uint32_t processId, uint32_t tickCount, uint32_t attempt);

// The command line that runs `scriptPath` with the command interpreter
// `interpreter` (given with or without surrounding double quotes):
// "\"<interpreter>\" /c \"\"<script>\"\"", the outer pair of the script's
// quotes being the pair /c removes, so a path with blanks stays whole.
String SelfRemovalCommandLine(const String& interpreter, const String& scriptPath);
