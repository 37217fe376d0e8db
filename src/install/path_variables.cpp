#include "install/path_variables.h"

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/special_folders.h"
#include "platform/system_info.h"
#include "run/context.h"

namespace {

const String* g_uninstallDirectory = nullptr;

// The environment expansion offers 31,999 characters. The system's call is
// only defined for texts within its 32K limit (Wine reads past the end of a
// longer one), so a text that could not fit the result is not handed to it.
constexpr int32_t kLongestExpandableText = 31999;

String ModulePath() {
    String path;
    GetModulePath(path);
    return path;
}

}  // namespace

String SystemPathVariables::Value(PathVariable variable) {
    SpecialFolder folder;
    if (FolderOfPathVariable(variable, folder)) return FindFolder(folder, folders_);
    switch (variable) {
        case PathVariable::BootDrive: {
            char drive[3] = {BootDriveLetter(), ':', 0};
            return String(drive);
        }
        case PathVariable::InstallDir:
            return installDirectory_;
        case PathVariable::InstallDrive:
            return DriveWithColon(installDirectory_);
        case PathVariable::UninstallDir:
            return uninstallDirectory_;
        case PathVariable::SharedDir:
            return sharedDirectory_;
        case PathVariable::SystemDir:
            return SystemDirectory();
        case PathVariable::InstallerDir:
            return InstallerDirectoryOf(ModulePath());
        case PathVariable::InstallerDrive:
            return InstallerDriveOf(ModulePath());
        case PathVariable::InstallerFilename:
            return InstallerFileNameOf(ModulePath());
        case PathVariable::InstallerFilepath:
            return ModulePath();
        case PathVariable::Temp:
            return TemporaryDirectory();
        case PathVariable::WinDir:
            return WindowsDirectory();
        default:
            return String();  // the folders are answered above
    }
}

bool ExpandPathVariables(String& text, PathVariableValues& values) {
    ReplacePathVariables(text, values);
    if (text.Length() > kLongestExpandableText) return false;
    return ExpandEnvironmentText(text);
}

bool ExpandPathVariables(String& text, const String& installDirectory,
                         const String& uninstallDirectory, const String& sharedDirectory) {
    SystemFolderSources folders;
    SystemPathVariables values(installDirectory, uninstallDirectory, sharedDirectory, folders);
    return ExpandPathVariables(text, values);
}

bool ExpandPathVariables(String& text) {
    const InstallContext& context = Context();
    // A directory handed over below still wins over the context's own.
    const String& uninstall =
        g_uninstallDirectory ? *g_uninstallDirectory : context.UninstallDirectory;
    return ExpandPathVariables(text, context.InstallDirectory, uninstall, context.SharedDirectory);
}

void SetPathVariablesUninstallDirectory(const String* directory) {
    g_uninstallDirectory = directory;
}
