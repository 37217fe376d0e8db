// The shortcut phase: the links of the settings' records, of the placed
// files and of the uninstaller, the desktop folder, the readme and license
// copies, and the shell's notice that the desktop changed. The text rules are
// core/shortcut_rules.h; this side makes the links through the shell's link
// object, logs them and records them for the uninstaller.
#include <windows.h>

#include <shlobj.h>

#include "core/path.h"
#include "core/settings_flags.h"
#include "core/shortcut_rules.h"
#include "install/install_log.h"
#include "install/later_phases.h"
#include "install/path_variables.h"
#include "install/rollback.h"
#include "install/run_state.h"
#include "install/uninstall_list.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/message_pump.h"
#include "platform/special_folders.h"
#include "platform/system_info.h"
#include "run/context.h"
#include "run/exit_path.h"
#include "run/string_table.h"

namespace {

// The published identifiers of the shell's link object and its interfaces,
// spelled out so that no import library has to supply them.
const CLSID kShellLinkClass = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kShellLinkAInterface = {
    0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kPersistFileInterface = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// What the phase keeps for the rest of the run.
struct ShortcutState {
    bool DesktopShortcut = false;  // a desktop shortcut was made (or attempted)
    bool DesktopFolderMade = false;
};

ShortcutState& State() {
    static ShortcutState state;
    return state;
}

bool AllUsers() {
    return Context().ShortcutMode == 1;
}

String DesktopOfMode() {
    return SpecialFolderPath(AllUsers() ? SpecialFolder::CommonDesktop : SpecialFolder::Desktop);
}
String ProgramsOfMode() {
    return SpecialFolderPath(AllUsers() ? SpecialFolder::CommonPrograms : SpecialFolder::Programs);
}
String StartupOfMode() {
    return SpecialFolderPath(AllUsers() ? SpecialFolder::CommonStartup : SpecialFolder::Startup);
}

bool IsExistingDirectory(const char* path) {
    return DirectoryExists(path);
}

// Makes the link file `linkPath` (".LNK" appended in place unless it holds
// one) that starts `target`. COM results that fail are left as the last
// error, so that the problem text names them.
bool CreateLink(String& linkPath, const String& target, const String& arguments,
                const String& workingDirectory, const String& icon) {
    IShellLinkA* link = nullptr;
    HRESULT result = CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER,
                                      kShellLinkAInterface, reinterpret_cast<void**>(&link));
    if (FAILED(result) || !link) {
        SetLastError(static_cast<DWORD>(result));
        return false;
    }
    link->SetPath(target.CStr());
    link->SetIconLocation(icon.IsEmpty() ? target.CStr() : icon.CStr(), 0);
    if (!arguments.IsEmpty()) link->SetArguments(arguments.CStr());
    if (!workingDirectory.IsEmpty()) link->SetWorkingDirectory(workingDirectory.CStr());

    IPersistFile* file = nullptr;
    result = link->QueryInterface(kPersistFileInterface, reinterpret_cast<void**>(&file));
    if (FAILED(result) || !file) {
        link->Release();
        SetLastError(static_cast<DWORD>(result));
        return false;
    }
    CompleteLinkPath(linkPath);
    CreateDirectoryJournalled(LinkDirectory(linkPath));
    JournalFileBeforeWrite(linkPath);
    WCHAR wide[MAX_PATH] = {};
    bool saved = false;
    DWORD error = 0;
    if (MultiByteToWideChar(CP_ACP, 0, linkPath.CStr(), -1, wide, MAX_PATH) > 0) {
        result = file->Save(wide, TRUE);
        saved = result == S_OK;
        error = static_cast<DWORD>(result);
    } else {
        error = GetLastError();  // a path longer than the buffer
    }
    file->Release();
    link->Release();
    if (!saved) SetLastError(error);
    return saved;
}

void ReportFailure(const String& linkPath) {
    ErrorReport().Append(
        ShortcutFailureText(GetString(kStringWriteFailed), linkPath, LastErrorText()));
}

void LogShortcut(ShortcutPlace place, const String& name, const String& linkPath) {
    if (Context().Flags & kFlagLogEachItem)
        RunLog().AppendText(ShortcutLogLine(place, name, linkPath));
}

// The product's folder on the desktop with its "Desktop.ini" and icon, made
// at the first desktop shortcut that goes into it.
String PrepareDesktopFolder() {
    const InstallContext& context = Context();
    const String folder = JoinPath(DesktopOfMode(), context.DesktopFolder);
    ShortcutState& state = State();
    if (state.DesktopFolderMade) return folder;
    state.DesktopFolderMade = true;

    if (!CreateDirectoryJournalled(folder)) {
        ErrorReport().AppendFormatted("Failed to create directory %s: %s\r\n", folder.CStr(),
                                      LastErrorText().CStr());
    }
    const String ini = JoinPath(folder, kDesktopIniName);
    UninstallList& list = RunUninstallList();
    list.Record(ini, kUninstallFile);
    list.Record(folder, kUninstallFolder);
    if (context.DesktopFolderIcon.IsEmpty()) return folder;

    const String icon = JoinPath(context.UninstallDirectory, kDesktopIconFileName);
    JournalFileBeforeWrite(icon);
    if (WriteStringToFile(icon.CStr(), context.DesktopFolderIcon) != FileOk) {
        ErrorReport().AppendFormatted("Failed to create Desktop shortcut folder icon \"%s\"\r\n",
                                      icon.CStr());
        return folder;
    }
    JournalFileBeforeWrite(ini);
    WritePrivateProfileStringA(kDesktopIniSection, "IconFile", icon.CStr(), ini.CStr());
    WritePrivateProfileStringA(kDesktopIniSection, "IconIndex", "0", ini.CStr());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.CStr());  // flushes a cached file
    list.Record(icon, kUninstallFile);
    JournalFileAttributes(folder);
    ChangeAttributes(folder.CStr(), FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM);
    ChangeAttributes(ini.CStr(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    return folder;
}

// A Start Menu shortcut: `subpath` below the Programs folder of the shortcut
// mode, and on Windows 95 and 98 in all-users mode once more below the
// user's own Programs folder (`second`, empty when not made; its success is
// not looked at).
bool CreateStartMenuLink(const String& subpath, const String& target, const String& arguments,
                         const String& workingDirectory, const String& icon, String& first,
                         String& second) {
    first = JoinPath(ProgramsOfMode(), subpath);
    second.Clear();
    const bool made = CreateLink(first, target, arguments, workingDirectory, icon);
    const DWORD error = GetLastError();
    // Compared in their completed form, also when the first link failed early.
    String completed(first);
    CompleteLinkPath(completed);
    String user = JoinPath(SpecialFolderPath(SpecialFolder::Programs), subpath);
    CompleteLinkPath(user);
    if (NeedsUserProgramsCopy(IsWindows95Or98(), Context().ShortcutMode, completed, user)) {
        second = user;
        CreateLink(second, target, arguments, workingDirectory, icon);
    }
    SetLastError(error);
    return made;
}

// One record of the list, made where it asks to be.
void MakeShortcut(const ShortcutEntry& record) {
    ShortcutEntry entry = record;  // the list keeps its record as it is
    const InstallContext& context = Context();
    UninstallList& list = RunUninstallList();

    ExpandPathVariables(entry.Arguments);
    ExpandPathVariables(entry.WorkingDirectory);
    const String workingDirectory = ChooseWorkingDirectory(
        entry.WorkingDirectory, context.InstallDirectory, IsExistingDirectory);
    TakeProgramFromArguments(entry.Arguments, entry.Target);
    if (entry.ExpandTarget) ExpandPathVariables(entry.Target);
    if (entry.Name.IsEmpty()) {
        entry.Name = DefaultShortcutName(GetString(kStringDefaultShortcutName), entry.Target);
    }
    if (!entry.Icon.IsEmpty()) MakeAbsolute(entry.Icon, context.UninstallDirectory.CStr());

    // Logs and records a made link, or reports the one that failed.
    auto finish = [&](bool made, ShortcutPlace place, const String& path, const String& second) {
        if (!made) {
            ReportFailure(path);
            return;
        }
        LogShortcut(place, entry.Name, path);
        if (entry.Kept) return;
        list.Record(path, kUninstallFile);
        if (!second.IsEmpty()) list.Record(second, kUninstallFile);
    };

    if (entry.OnDesktop) {
        const bool inFolder = !context.DesktopFolder.IsEmpty();
        String path = JoinPath(inFolder ? PrepareDesktopFolder() : DesktopOfMode(), entry.Name);
        State().DesktopShortcut = true;
        const bool made =
            CreateLink(path, entry.Target, entry.Arguments, workingDirectory, entry.Icon);
        finish(made, inFolder ? ShortcutPlace::DesktopFolder : ShortcutPlace::Desktop, path,
               String());
    }
    if (entry.InStartMenu) {
        String first, second;
        const bool made =
            CreateStartMenuLink(JoinPath(context.ProductStartMenu, entry.Name), entry.Target,
                                entry.Arguments, workingDirectory, entry.Icon, first, second);
        finish(made, ShortcutPlace::StartMenu, first, second);
    }
    if (entry.InStartup) {
        String path = JoinPath(StartupOfMode(), entry.Name);
        const bool made =
            CreateLink(path, entry.Target, entry.Arguments, workingDirectory, entry.Icon);
        finish(made, ShortcutPlace::Startup, path, String());
    }
}

// The uninstaller's own shortcut, logged and always recorded.
void FinishUninstallerLink(bool made, const String& path, const String& second) {
    if (!made) {
        ReportFailure(path);
        return;
    }
    LogShortcut(ShortcutPlace::Uninstaller, String(), path);
    RunUninstallList().Record(path, kUninstallFile);
    if (!second.IsEmpty()) RunUninstallList().Record(second, kUninstallFile);
}

}  // namespace

void CreateShortcuts() {
    const InstallContext& context = Context();
    const bool uninstallSupport = (context.Flags & kFlagUninstallSupport) != 0;
    const String uninstaller =
        UninstallerShortcutTarget(context.UninstallDirectory, context.UninstallerName);
    const String uninstallArguments =
        UninstallerShortcutArguments(context.UninstallKeyName, context.ProductName);
    const String uninstallerName = GetString(kStringUninstallerShortcut);

    for (const ShortcutEntry& entry : context.Shortcuts) {
        MakeShortcut(entry);
        PumpMessages();
    }
    for (const ShortcutEntry& entry : RunFileLists().Shortcuts) {
        MakeShortcut(entry);
        PumpMessages();
    }
    if (uninstallSupport && (context.Flags2 & kFlag2DesktopUninstaller)) {
        ShortcutEntry entry;
        entry.Target = uninstaller;
        entry.Arguments = uninstallArguments;
        entry.Name = uninstallerName;
        entry.OnDesktop = 1;
        entry.ExpandTarget = false;
        MakeShortcut(entry);
    }

    if (!uninstallSupport) return;
    if (context.Flags & kFlagUninstallerShortcut) {
        String first, second;
        const bool made =
            CreateStartMenuLink(JoinPath(context.ProductStartMenu, uninstallerName), uninstaller,
                                uninstallArguments, String(), String(), first, second);
        FinishUninstallerLink(made, first, second);
    }
    if (context.Flags2 & kFlag2UninstallerShortcutInDir) {
        String path = JoinPath(context.UninstallDirectory, uninstallerName);
        const bool made = CreateLink(path, uninstaller, uninstallArguments, String(), String());
        FinishUninstallerLink(made, path, String());
    }
}

bool DesktopShortcutCreated() {
    return State().DesktopShortcut;
}

void NotifyDesktopChanged() {
    NotifyFolderUpdated(DesktopOfMode().CStr());
}

void WriteDocumentCopies(const Array& pages, bool license) {
    const String& directory = Context().InstallDirectory;
    for (const DocumentCopy& copy : PlanDocumentCopies(pages, license)) {
        const String path = JoinPath(directory, copy.FileName);
        // A copy that cannot be written is left out without a word.
        JournalFileBeforeWrite(path);
        if (WriteStringToFile(path.CStr(), pages[copy.Index]) == FileOk) {
            RunUninstallList().Record(path, kUninstallFile);
        }
    }
}
