/*
 * Replaces placeholders such as "%WinDir%" in a text by their values, and cuts a module path into
 * drive, directory and file name. One table, indexed by the number of the PathVariable, holds the
 * placeholders and, for some, the special folder behind them. A row out of step with the
 * enumeration would therefore pair a placeholder with another variable's value. The values come
 * from the caller's PathVariableValues object.
 */
#include "core/path_variable_rules.h"

#include "core/path.h"

namespace {

using S = SpecialFolder;

struct Row {
    const char* Placeholder;
    bool IsFolder;
    SpecialFolder Folder;
};

// The folder given here is a filler that FolderOfPathVariable does not hand out, because IsFolder
// is false.
constexpr Row Other(const char* placeholder) {
    return {placeholder, false, S::Desktop};
}
constexpr Row Folder(const char* placeholder, SpecialFolder folder) {
    return {placeholder, true, folder};
}

// In the order of PathVariable.
const Row kRows[kPathVariableCount] = {
    Other("%BootDrive%"),
    Folder("%CommonDir%", S::CommonFiles),
    Other("%InstallDir%"),
    Other("%InstallDrive%"),
    Other("%UninstallDir%"),
    Folder("%ProgramsDir%", S::ProgramFiles),
    Other("%SharedDir%"),
    Other("%SystemDir%"),
    Other("%InstallerDir%"),
    Other("%InstallerDrive%"),
    Other("%InstallerFilename%"),
    Other("%InstallerFilepath%"),
    Folder("%DeviceDir%", S::DeviceDirectory),
    Folder("%MediaDir%", S::Media),
    Folder("%FavoritesDir%", S::Favorites),
    Folder("%FavoritesAllDir%", S::CommonFavorites),
    Folder("%FontDir%", S::Fonts),
    Folder("%DesktopDir%", S::Desktop),
    Folder("%DesktopAllDir%", S::CommonDesktop),
    Folder("%DocumentDir%", S::Documents),
    Folder("%DocumentAllDir%", S::CommonDocuments),
    Folder("%StartMenuDir%", S::StartMenu),
    Folder("%StartMenuAllDir%", S::CommonStartMenu),
    Folder("%SMProgramsDir%", S::Programs),
    Folder("%SMProgramsAllDir%", S::CommonPrograms),
    Folder("%StartupDir%", S::Startup),
    Folder("%StartupAllDir%", S::CommonStartup),
    Folder("%Inetpub%", S::WebServerRoot),
    Folder("%AppDataDir%", S::AppData),
    Folder("%AppDataAllDir%", S::CommonAppData),
    Other("%Temp%"),
    Other("%WinDir%"),
    Folder("%UserProgramsDir%", S::UserPrograms),
};

}  // namespace

const char* PathVariablePlaceholder(PathVariable variable) {
    return kRows[static_cast<int32_t>(variable)].Placeholder;
}

// When the result is false, `folder` keeps what the caller had in it.
bool FolderOfPathVariable(PathVariable variable, SpecialFolder& folder) {
    const Row& row = kRows[static_cast<int32_t>(variable)];
    if (row.IsFolder) folder = row.Folder;
    return row.IsFolder;
}

// One pass in table order: a value for "%InstallDir%" that itself holds "%ProgramsDir%" is
// expanded further, since that row comes later, while a "%BootDrive%" in it stays, since that row
// is already done.
void ReplacePathVariables(String& text, PathVariableValues& values) {
    for (int32_t i = 0; i < kPathVariableCount; ++i) {
        const char* placeholder = kRows[i].Placeholder;
        // Every value costs registry or shell calls; only those the text names are computed.
        if (!text.Contains(placeholder, true)) continue;
        String value = values.Value(static_cast<PathVariable>(i));
        text.ReplaceAll(placeholder, value.CStr(), true);
    }
}

String DriveWithColon(const String& path) {
    char letter = DriveLetter(path);
    if (!letter) return String();
    char drive[3] = {letter, ':', 0};
    return String(drive);
}

// A file in a drive's root gives the drive without a backslash: "C:\setup.exe" gives "C:", where
// DirectoryPart would give "C:\".
String InstallerDirectoryOf(const String& modulePath) {
    int32_t cut = modulePath.FindLastChar('\\');
    return cut < 0 ? String() : modulePath.Left(cut);
}

// The letter alone, without the colon that DriveWithColon adds; empty for a path such as
// "\\server\share\setup.exe".
String InstallerDriveOf(const String& modulePath) {
    char letter = DriveLetter(modulePath);
    return letter ? String(&letter, 1) : String();
}

// A colon does not count as a separator here: "C:setup.exe" comes back whole, where NamePart would
// give "setup.exe".
String InstallerFileNameOf(const String& modulePath) {
    int32_t cut = modulePath.FindLastChar('\\');
    return cut < 0 ? modulePath : modulePath.Substring(cut + 1);
}
