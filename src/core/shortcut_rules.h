// The text rules of the shortcut phase: link file names, the default name,
// the "~\"" form of the arguments, the working directory, the uninstaller's
// command, the log and problem lines, the desktop folder's files and the
// names of the readme and license copies. Portable; the links, folders and
// files themselves are made by install/shortcuts.cpp.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

// The string numbers of the phase.
enum ShortcutString : int {
    kStringWriteFailed = 31,          // "%s %s\r\n%s\r\n" lead of a failed shortcut
    kStringUninstallerShortcut = 33,  // name of the uninstaller's shortcuts
    kStringDefaultShortcutName = 38,  // formatted with the target's file name
};

// The files of a desktop folder.
extern const char kDesktopIniName[];       // "Desktop.ini", in the folder
extern const char kDesktopIniSection[];    // ".ShellClassInfo"
extern const char kDesktopIconFileName[];  // "Desktop Icon.ico", in the uninstall directory

// Appends ".LNK" unless the path holds ".LNK" anywhere, in any letter case;
// true when appended.
bool CompleteLinkPath(String& path);

// The directory a link file goes into: everything before the last
// backslash; empty without one.
String LinkDirectory(const String& linkPath);

// The part of the target after its last backslash (the whole target without one).
String TargetFileName(const String& target);
// String 38 formatted with the target's file name.
String DefaultShortcutName(const String& format, const String& target);

// Arguments that start with "~\"" name the program themselves: the
// double-quoted text after the "~" (a doubled double quote inside stands for
// one, a missing closing quote takes the rest) becomes the target, with
// surrounding blanks and one pair of enclosing double quotes removed, and
// what follows the closing quote, trimmed, becomes the arguments. False, and
// nothing changed, for any other arguments.
bool TakeProgramFromArguments(String& arguments, String& target);

// Surrounding blanks and then one pair of enclosing double quotes removed.
String CleanWorkingDirectory(const String& directory);
// The cleaned directory when it names an existing directory (`exists`),
// else the installation directory.
String ChooseWorkingDirectory(const String& directory, const String& installDirectory,
                              bool (*exists)(const char* path));

// What the uninstaller's shortcuts start: the uninstall directory joined
// with the uninstaller's file name ...
String UninstallerShortcutTarget(const String& uninstallDirectory, const String& uninstallerName);
// ... with "/u:\"", the key name (the product name when the key name is
// blank) and "\"" as the arguments.
String UninstallerShortcutArguments(const String& uninstallKeyName, const String& productName);

// Where a shortcut was made, for its log line.
enum class ShortcutPlace {
    Desktop,        // directly on the desktop
    DesktopFolder,  // inside the product's desktop folder
    StartMenu,
    Startup,
    Uninstaller,  // the uninstaller's own shortcuts: the name is not named
};
// "Desktop Shortcut(name) -> path\r\n" and its kin.
String ShortcutLogLine(ShortcutPlace place, const String& name, const String& linkPath);
// String 31, a blank, the link path, "\r\n", the system's error text, "\r\n".
String ShortcutFailureText(const String& writeFailed, const String& linkPath,
                           const String& errorText);

// On Windows 95 and 98 an all-users Start Menu shortcut is made once more in
// the user's own Programs folder, unless that is the same folder.
bool NeedsUserProgramsCopy(bool windows95Or98, uint8_t shortcutMode, const String& allUsersLink,
                           const String& userLink);

// One document copy: which text of the list, under which file name.
struct DocumentCopy {
    int32_t Index = 0;  // position in the list
    String FileName;    // "readme.txt", "readme%d.txt", "eula.txt" or "eula%d.txt"
};
// The copies of a readme (or license) list: every text that is not empty,
// numbered from 1 in order; a text that is number 1 and the list's last
// entry is "readme.txt" ("eula.txt"), every other "readme%d.txt"
// ("eula%d.txt") with its number. Empty texts take no number.
Vector<DocumentCopy> PlanDocumentCopies(const Array& texts, bool license);
