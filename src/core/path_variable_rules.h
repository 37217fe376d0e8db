// The path variables: placeholders such as %InstallDir% that stand for a
// directory, drive or file name known only on the target system. The set,
// its replacement order and the text rules of the values are portable; the
// values themselves come through PathVariableValues (on Windows from
// install/path_variables.h).
#pragma once

#include <cstdint>

#include "core/folder_rules.h"
#include "core/string.h"

// In the order in which the expansion replaces them.
enum class PathVariable : uint8_t {
    BootDrive,
    CommonDir,
    InstallDir,
    InstallDrive,
    UninstallDir,
    ProgramsDir,
    SharedDir,
    SystemDir,
    InstallerDir,
    InstallerDrive,
    InstallerFilename,
    InstallerFilepath,
    DeviceDir,
    MediaDir,
    FavoritesDir,
    FavoritesAllDir,
    FontDir,
    DesktopDir,
    DesktopAllDir,
    DocumentDir,
    DocumentAllDir,
    StartMenuDir,
    StartMenuAllDir,
    SMProgramsDir,
    SMProgramsAllDir,
    StartupDir,
    StartupAllDir,
    Inetpub,
    AppDataDir,
    AppDataAllDir,
    Temp,
    WinDir,
    UserProgramsDir,
};
constexpr int32_t kPathVariableCount = 33;

// The placeholder with its percent signs, as written ("%InstallDir%").
const char* PathVariablePlaceholder(PathVariable variable);
// The special folder a variable stands for; false for the others.
bool FolderOfPathVariable(PathVariable variable, SpecialFolder& folder);

// Computes a variable's value when the expansion needs it.
class PathVariableValues {
  public:
    virtual ~PathVariableValues() = default;
    virtual String Value(PathVariable variable) = 0;
};

// Step one of the expansion: for each variable in order, every occurrence of
// its placeholder (any letter case), found in the text as the earlier
// variables left it, is replaced by the value, computed at this moment. An
// inserted value is not scanned again for the same placeholder but is for
// the later ones. A variable whose placeholder is not in the text is not
// computed.
void ReplacePathVariables(String& text, PathVariableValues& values);

// "X:" with the upper-case letter of a path that starts with a letter and a
// colon, else empty (%InstallDrive%, %BootDrive%).
String DriveWithColon(const String& path);
// The module path up to its last backslash (not included); empty without one.
String InstallerDirectoryOf(const String& modulePath);
// The upper-case drive letter alone; empty for a path without one.
String InstallerDriveOf(const String& modulePath);
// After the last backslash; the whole path without one.
String InstallerFileNameOf(const String& modulePath);
