#include "uninstall/uninstall.h"

#include <windows.h>

#include "core/install_rules.h"
#include "core/path.h"
#include "core/settings_flags.h"
#include "core/uninstall_data.h"
#include "core/uninstall_rules.h"
#include "install/later_phases.h"
#include "install/path_variables.h"
#include "install/rollback.h"
#include "install/run_state.h"
#include "install/shared_files.h"
#include "install/uninstall_list.h"
#include "install/uninstall_registration.h"
#include "platform/deferred.h"
#include "platform/environment.h"
#include "platform/file_replace.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/special_folders.h"
#include "platform/system_info.h"
#include "run/context.h"
#include "run/exit_path.h"
#include "run/string_table.h"
#include "ui/background.h"
#include "ui/dialogs.h"

namespace {

// Strings of "Uninstall.DAT" that the uninstaller shows.
enum UninstallString : int {
    kStringUninstallProblems = 10,  // %s: the problem report
    kStringUninstalledCaption = 15,
    kStringUninstallCaption = 20,
    kStringUninstalled = 34,
    kStringUninstallConfirm = 53,
    kStringUninstallConfirmCaption = 55,
    kStringNotRemoved = 58,  // in front of each file that stayed
    kStringRemovingFonts = 67,
    kStringCleaningUp = 68,
    kStringRemovingKeys = 69,
    kStringRestoringAssociations = 70,
    kStringUninstallRestart = 74,
};

// Until the strings are loaded only these fixed texts can be shown.
const char kNotInstalledFormat[] = "No product named '%s' is installed.";
const char kNoAccessFormat[] =
    "Unable to access the uninstall information for:\r\n%s\r\n\r\n"
    "The uninstallation cannot be performed.";
const char kCorruptFormat[] =
    "The uninstall information for %s is corrupt.\r\n\r\nThe uninstallation cannot be performed.";
// The data file differs from the digest its registration holds: someone
// changed it, so nothing it lists is trusted.
const char kDataChangedFormat[] =
    "The uninstall information for %s was changed after the installation:\r\n%s\r\n"
    "no longer matches the record the installation made of it.\r\n\r\n"
    "Nothing was removed. To remove the product, install it again, which writes its "
    "uninstall information anew, and then uninstall it.";
const char kSharedCountsProblem[] =
    "REGISTRY ERROR:  Unable to adjust shared file reference counts.\r\n\r\n";

const char kLogFileName[] = "Install.LOG";

constexpr uint32_t kPhaseWait = 500;
constexpr uint32_t kScriptAttempts = 100;

// What the uninstaller names instead of removing, whatever its data file lists.
const char kSharedKeyRefused[] =
    "Not deleted: HKEY_CLASSES_ROOT\\%s holds the registrations of every program.\r\n";
const char kFolderRefused[] =
    "Not removed: %s is a drive root, a special folder or a folder above one.\r\n";

Array ProtectedFolders();
String FullPathOf(const String& directory);

// Removes empty folders, but never a drive root, a special folder or a
// folder above one, neither as given nor in its full form: the walk up from
// a listed folder stops there.
class SystemFolderRemover : public EmptyFolderRemover {
  public:
    SystemFolderRemover() : protected_(ProtectedFolders()) {}
    bool IsProtected(const String& folder) const {
        return IsProtectedFromTreeRemoval(folder, protected_) ||
               IsProtectedFromTreeRemoval(FullPathOf(folder), protected_);
    }
    bool RemoveEmptyFolder(const String& folder) override {
        return !IsProtected(folder) && RemoveEmptyDirectory(folder.CStr());
    }

  private:
    Array protected_;
};

void Wait() {
    WaitPhase(kPhaseWait);
}

// Whether the question of string `text` under string `caption` is answered
// Yes.
bool AnsweredYes(int text, int caption) {
    return AskQuestionOverBackground(GetString(text), GetString(caption),
                                     MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// The look of the installer's background, as the registration stored it.
void ReadLook(RegistryKey& key, InstallContext& context) {
    BackgroundLook& look = Look();
    look.Title = key.ReadString("DisplayTitle");
    look.TitleColor = static_cast<uint32_t>(
        key.ReadInteger("TitleColor", static_cast<int32_t>(GetSysColor(COLOR_WINDOWTEXT))));
    look.TitleShadow = static_cast<uint8_t>(key.ReadInteger("TitleShadow", 1));
    look.TopColor = static_cast<uint32_t>(
        key.ReadInteger("TopColor", static_cast<int32_t>(GetSysColor(COLOR_WINDOW))));
    look.BottomColor = static_cast<uint32_t>(key.ReadInteger("BottomColor", 0));
    look.MonoColor = key.ReadInteger("MonoColor", 1) != 0;
    look.TitlePosition = static_cast<uint8_t>(key.ReadInteger("TitlePosition", 0));
    look.TitleFont = key.ReadString("TitleFont");
    look.TaskbarText = key.ReadString("TaskbarText");
    look.FullScreen = (context.Flags2 & kFlag2FullScreen) != 0;
    look.StretchMode = 0;
    look.BitmapSize = 0;
    ClearBackgroundBitmap();
    if (context.Flags & kFlagKeepBackground) {
        LoadBackgroundBitmapFile(JoinPath(context.UninstallDirectory, kBackgroundBitmapFileName));
        look.StretchMode = static_cast<uint8_t>(key.ReadInteger("StretchMode", 0));
        look.BitmapSize = static_cast<uint32_t>(key.ReadInteger("BitmapSize", 0));
    }

    context.DisplayTitle = look.Title;
    context.TaskbarText = look.TaskbarText;
    context.TitleColor = look.TitleColor;
    context.TitleShadow = look.TitleShadow;
    context.TopColor = look.TopColor;
    context.BottomColor = look.BottomColor;
    context.MonoColor = look.MonoColor;
    context.TitlePosition = look.TitlePosition;
    context.TitleFont = look.TitleFont;
    context.StretchMode = look.StretchMode;
    context.BitmapSize = look.BitmapSize;
}

// What "Uninstall.DAT" hands over: the list text, the associations, and the
// strings, which become language 0 of the run's table. A missing file reads
// as empty.
struct DataFile {
    String ListText;
    String AssociationText;
    Vector<AssociationLine> Associations;
};

// False, with nothing read, when the file is not what the registration's
// digest records.
bool ReadDataFile(const String& path, RegistryKey& key, DataFile& data) {
    String text;
    if (ReadFileToString(path.CStr(), text) != FileOk) {
        text.Clear();
    } else if (!UninstallDataMatchesRecord(key, text)) {
        return false;
    }
    UninstallDataContents contents = ParseUninstallData(text);

    LoadUninstallStrings(Strings(), contents.Strings);

    data.ListText = static_cast<String&&>(contents.ListText);
    data.AssociationText = static_cast<String&&>(contents.AssociationText);
    data.Associations = static_cast<Vector<AssociationLine>&&>(contents.Associations);
    return true;
}

// Writes the data file again with what the run could not delete; a failed
// write is reported as the installation reports it.
void RewriteDataFile(const String& path, const String& associationText, RegistryKey& key) {
    String content =
        BuildUninstallData(RunUninstallList().Text(), UninstallStrings(), associationText);
    // Through a complete new copy: a failed write keeps the old list, which
    // names at least everything that is left, and its digest.
    if (ReplaceFileContents(path.CStr(), content) == FileOk) {
        RecordUninstallDataDigest(key, content);
    } else {
        String problem = GetString(31);
        problem.Append(' ');
        problem.Append(path);
        problem.AppendLineBreak();
        problem.Append(LastErrorText());
        problem.AppendLineBreak();
        ErrorReport().Append(problem);
    }
}

// Deletes the listed files and keys in order and gives back the folders.
Array RemoveListedItems(const String& listText) {
    Array folders;
    const Vector<UninstallLine> lines = SplitUninstallList(listText);
    const int32_t total = lines.Count();
    for (int32_t i = 0; i < total; ++i) {
        const UninstallLine& line = lines[i];
        switch (line.Kind) {
            case UninstallLineKind::Folder:
                folders.Append(line.Text);
                break;
            case UninstallLineKind::ClassesKey:
                if (IsSharedClassKey(line.Text)) {
                    ErrorReport().AppendFormatted(kSharedKeyRefused, line.Text.CStr());
                    break;
                }
                RegistryKey::DeleteKeyByPath(ClassesRoot(), line.Text.CStr(), 0);
                break;
            case UninstallLineKind::File:
                SetProgress(RemovalProgressPosition(i, total));
                SetStatus("%s", line.Text.CStr());
                // Nearly every listed file is there and deletable, so the
                // delete comes first; only one that failed is checked for
                // still being there (a file already gone is no problem).
                if (!RemoveFile(line.Text, false) && FileExistsOrLocked(line.Text.CStr())) {
                    String problem = GetString(kStringNotRemoved);
                    problem.Append(' ');
                    problem.Append(line.Text);
                    problem.AppendLineBreak();
                    ErrorReport().Append(problem);
                    RunUninstallList().Record(line.Text, kUninstallFile);
                }
                // With any copy a stopped run left to replace it.
                RemoveLeftoverCopy(line.Text);
                break;
        }
    }
    return folders;
}

// A folder that stays (a file in it could not be deleted, or the user put
// one there) is listed again in the rewritten data file, so that a later run
// that removes the rest also removes the folder.
void RemoveFolders(Array& folders, const String& installDirectory) {
    SortFoldersLongestFirst(folders);
    SystemFolderRemover remover;
    for (const String& folder : folders) {
        SetStatus("%s", folder.CStr());
        if (remover.IsProtected(folder)) {
            ErrorReport().AppendFormatted(kFolderRefused, folder.CStr());
            continue;
        }
        // Copies a stopped run left there are this system's own, whatever
        // file they were to replace; they would keep the folder.
        RemoveLeftoverCopies(folder);
        RemoveFolderAndEmptyParents(folder, installDirectory, remover);
        if (!folder.EqualsText(installDirectory.CStr()) && DirectoryExists(folder.CStr())) {
            RunUninstallList().Record(folder, kUninstallFolder);
        }
    }
}

// False when the counts could not be reached (reported).
bool ReleaseShared(const String& sharedFiles) {
    RegistryKey counts;
    if (counts.Open(HKEY_LOCAL_MACHINE, kSharedDllsKey) == RegistryOpenFailed) {
        ErrorReport().Append(kSharedCountsProblem);
        return false;
    }
    ReleaseSharedFiles(counts, sharedFiles);
    counts.Close();
    return true;
}

// The folders the whole-directory removal leaves alone, with every folder
// above them: each special folder of the user and of all users, and the
// Windows, system and temporary directories.
Array ProtectedFolders() {
    Array folders;
    for (int32_t i = 0; i < kSpecialFolderCount; ++i) {
        folders.Append(SpecialFolderPath(static_cast<SpecialFolder>(i)));
    }
    folders.Append(WindowsDirectory());
    folders.Append(SystemDirectory());
    folders.Append(TemporaryDirectory());
    return folders;
}

// The full form of a directory: "." and ".." resolved, then short names made
// long where the system can (GetLongPathNameA, which not every system has).
// The directory itself when the system gives no full form.
String FullPathOf(const String& directory) {
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(directory.CStr(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) return directory;
    using LongPathFunction = DWORD(WINAPI*)(LPCSTR, LPSTR, DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    LongPathFunction longPath =
        kernel ? reinterpret_cast<LongPathFunction>(
                     reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetLongPathNameA")))
               : nullptr;
    char longForm[MAX_PATH];
    DWORD m = longPath ? longPath(full, longForm, MAX_PATH) : 0;
    if (m > 0 && m < MAX_PATH) return String(longForm, static_cast<int32_t>(m));
    return String(full, static_cast<int32_t>(n));
}

}  // namespace

namespace {

// Whether the registration of `keyPath` is a per-user one, which the
// uninstaller learns before it has any settings: a key below
// HKEY_CURRENT_USER whose ProductFlags carry the scope bit. A machine
// installation is found first, as it always was; when both exist, the one
// whose uninstall command names this very program is the one meant.
bool RegisteredForUser(const String& keyPath) {
    RegistryKey user;
    if (user.OpenProductKey(keyPath.CStr(), true, OpenExistingOnly) == RegistryOpenFailed) {
        return false;
    }
    if (!(HighFlags(ReadProductFlags(user.ReadString("ProductFlags"))) & kFlag2UserScope)) {
        return false;
    }
    if (!RegistryKey::ProductKeyExists(keyPath.CStr(), false)) return true;
    String self;
    if (!GetModulePath(self)) return false;
    return user.ReadString("UninstallString").FindText(self.CStr(), 0, String::IgnoreCase) >= 0;
}

}  // namespace

RunOutcome Uninstall(const String& name) {
    InstallContext& context = Context();
    String& errorReport = ErrorReport();

    // An installation of the product that was killed is undone first: what
    // is registered afterwards is what an installation that ended left.
    String earlier;
    if (FinishInterruptedRun(name, earlier)) OutputDebugStringA(earlier.CStr());

    // The registration.
    const String keyPath = UninstallKeyPath(name);
    if (RegisteredForUser(keyPath)) context.Flags2 |= kFlag2UserScope;
    if (!RegistryKey::ProductKeyExists(keyPath.CStr(), IsUserScope())) {
        ShowErrorFormat(kNotInstalledFormat, name.CStr());
        return RunOutcome::UnknownProduct;
    }
    RegistryKey key;
    if (key.OpenProductKey(keyPath.CStr(), IsUserScope()) == RegistryOpenFailed) {
        ShowErrorFormat(kNoAccessFormat, name.CStr());
        return RunOutcome::Fatal;
    }
    if (context.UninstallKeyName.IsBlank()) context.UninstallKeyName = name;
    context.ProductName = key.ReadString("DisplayName");
    if (context.ProductName.IsBlank()) context.ProductName = name;
    context.InstallDirectory = key.ReadString("InstallLocation");
    if (context.InstallDirectory.IsBlank()) {
        ShowErrorFormat(kCorruptFormat, context.ProductName.CStr());
        return RunOutcome::Fatal;
    }

    const int64_t productFlags = ReadProductFlags(key.ReadString("ProductFlags"));
    context.Flags = LowFlags(productFlags);
    context.Flags2 = HighFlags(productFlags);
    if (context.Flags & kFlagAutomaticUninstall) context.AutomaticMode = true;
    if ((context.Flags2 & kFlag2SixtyFourBit) && !DisableRedirection(&context.SavedRedirection)) {
        context.Flags2 &= ~kFlag2SixtyFourBit;
    }

    context.UninstallSubdirectory = key.ReadString("UninstallSubdir");
    context.UninstallDirectory =
        UninstallDirectoryOf(context.InstallDirectory, context.UninstallSubdirectory);
    SetPathVariablesUninstallDirectory(&context.UninstallDirectory);
    const String fonts = key.ReadString("ProductFonts");
    context.ShortcutMode = static_cast<uint8_t>(key.ReadInteger("ShortcutMode", 0));
    ReadLook(key, context);
    if (!(context.Flags & kFlagNoBackgroundWindow)) CreateBackgroundWindow(nullptr);

    const String dataPath = JoinPath(context.UninstallDirectory, kUninstallDataFileName);
    DataFile data;
    if (!ReadDataFile(dataPath, key, data)) {
        ShowErrorFormat(kDataChangedFormat, context.ProductName.CStr(), dataPath.CStr());
        key.CloseAll();
        if (context.Flags2 & kFlag2SixtyFourBit) RevertRedirection(context.SavedRedirection);
        return RunOutcome::Fatal;
    }

    if (!context.AutomaticMode &&
        !AnsweredYes(kStringUninstallConfirm, kStringUninstallConfirmCaption)) {
        ExitInstaller(RunOutcome::Cancelled);
    }

    OpenProgressDialog();
    context.SharedDirectory = key.ReadString("SharedPath");

    const String batch1 = key.ReadString("UninstallBatch1");
    if (!batch1.IsEmpty()) {
        RunBatch(context.InstallDirectory, (context.Flags & kFlagHideUninstallBatch1) != 0, batch1);
        key.DeleteValue("UninstallBatch1");
    }

    if (!data.Associations.IsEmpty()) {
        ShowPhaseProgress(kStringRestoringAssociations, 1);
        RestoreAssociations(data.Associations, context.ProductName);
        NotifyAssociationsChanged();
        Wait();
    }

    if (!fonts.IsEmpty()) {
        ShowPhaseProgress(kStringRemovingFonts, 5);
        bool removed = RemoveProductFonts(fonts);
        key.DeleteValue("ProductFonts");
        if (removed) AnnounceFontChange();
        Wait();
    }

    // Files and keys in list order, then the folders deepest first.
    MarkPhaseStart();
    RunUninstallList().Reset();
    Array folders = RemoveListedItems(data.ListText);
    RemoveFolders(folders, context.InstallDirectory);
    Wait();

    // The log goes; the data file keeps what stayed, for a later run.
    ShowPhaseProgress(kStringCleaningUp, 90);
    RemoveFile(JoinPath(context.UninstallDirectory, kLogFileName), false);
    RewriteDataFile(dataPath, data.AssociationText, key);
    RunUninstallList().Reset();

    context.ProductStartMenu = key.ReadString("ProductStartMenu");
    SystemFolderRemover remover;
    RemoveStartMenuFolders(
        SpecialFolderPath(context.ShortcutMode == 1 ? SpecialFolder::CommonPrograms
                                                    : SpecialFolder::Programs),
        context.ProductStartMenu, remover);

    // The counts are released once: the value goes as soon as they are,
    // so that a run repeated after a stop never releases them again.
    const String sharedFiles = key.ReadString("SharedFiles");
    if (!sharedFiles.IsEmpty()) {
        if (ReleaseShared(sharedFiles)) key.DeleteValue("SharedFiles");
        Wait();
    }
    RemoveSharedDirectory(context.SharedDirectory, key.ReadString("SharedPathMade"));

    ShowPhaseProgress(kStringRemovingKeys, 95);
    context.ProductRegistry = key.ReadString("ProductRegistry");
    if (!context.ProductRegistry.IsEmpty()) {
        if (!IsUserScope()) {
            RegistryKey::DeleteProductKeyAndEmptyParents(context.ProductRegistry.CStr(), false);
        }
        RegistryKey::DeleteProductKeyAndEmptyParents(context.ProductRegistry.CStr(), true);
        key.DeleteValue("ProductRegistry");
    }
    Wait();

    // Never a folder that holds more than the product: a special folder, a
    // folder above one, or a root, neither as registered nor in its full form.
    if (context.Flags & kFlagRemoveWholeDirectory) {
        const Array protectedFolders = ProtectedFolders();
        if (!IsProtectedFromTreeRemoval(context.InstallDirectory, protectedFolders) &&
            !IsProtectedFromTreeRemoval(FullPathOf(context.InstallDirectory), protectedFolders)) {
            RemoveTree(context.InstallDirectory);
        }
    }

    // Only a complete removal undoes the registration; otherwise a later run
    // repeats what is left.
    if (errorReport.IsEmpty()) {
        RemoveFile(dataPath, false);
        if (context.Flags & kFlagAddToPath) {
            // Only where the installation added it; a registration without
            // the note is from before it was kept: both places, as then.
            const uint32_t places = static_cast<uint32_t>(key.ReadInteger(
                "PathAdded", static_cast<int32_t>(kPathAddedBootFile | kPathAddedEnvironment)));
            String message = RemoveInstallDirectoryFromPath(context.InstallDirectory, places);
            if (!context.AutomaticMode) ShowError(message.CStr());
        }
        RunBatch(DriveRoot(context.InstallDirectory),
                 (context.Flags & kFlagHideUninstallBatch2) != 0,
                 key.ReadString("UninstallBatch2"));
        key.DeleteValue("UninstallBatch2");
        key.CloseAll();
        RegistryKey::DeleteProductKey(keyPath.CStr(), IsUserScope());
    }

    key.CloseAll();
    if (context.Flags2 & kFlag2SixtyFourBit) RevertRedirection(context.SavedRedirection);
    CloseProgressDialog();

    const HWND background = Windows().BackgroundWindow;
    if (errorReport.IsEmpty()) {
        if (!context.AutomaticMode) {
            MessageBoxA(background, GetStringText(kStringUninstalled),
                        GetStringText(kStringUninstalledCaption), MB_ICONINFORMATION);
        }
        if (context.Flags2 & kFlag2UninstallerRestart) {
            if (context.AutomaticMode ||
                AnsweredYes(kStringUninstallRestart, kStringUninstallCaption)) {
                return RestartComputer() ? RunOutcome::RestartStarted : RunOutcome::RestartNeeded;
            }
            return RunOutcome::RestartNeeded;
        }
        return RunOutcome::Success;
    }
    if (!context.AutomaticMode) {
        String text = FormatArchiveText(GetString(kStringUninstallProblems), errorReport);
        MessageBoxA(background, text.CStr(), GetStringText(kStringUninstallCaption),
                    MB_ICONWARNING);
    }
    // What stayed is listed again for a later run; this one did not finish.
    return RunOutcome::Fatal;
}

int RemoveUninstaller() {
    const InstallContext& context = Context();
    String program;
    if (!GetModulePath(program)) return 1;

    // A new file of a name no one else holds, in the user's own temporary
    // directory: the script is never one that was there before.
    String scriptPath;
    String script;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (uint32_t attempt = 0; attempt < kScriptAttempts && file == INVALID_HANDLE_VALUE;
         ++attempt) {
        scriptPath = JoinPath(TemporaryDirectory(), SelfRemovalScriptName(GetCurrentProcessId(),
                                                                          GetTickCount(), attempt));
        file = CreateFileA(scriptPath.CStr(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return 1;
        }
    }
    if (file == INVALID_HANDLE_VALUE) return 1;
    script = SelfRemovalScript(program, context.UninstallSubdirectory, context.UninstallDirectory,
                               context.InstallDirectory, scriptPath);
    DWORD written = 0;
    bool complete =
        WriteFile(file, script.Data(), static_cast<DWORD>(script.Length()), &written, nullptr) &&
        written == static_cast<DWORD>(script.Length());
    CloseHandle(file);
    if (!complete) {
        DeleteFileA(scriptPath.CStr());
        return 1;
    }

    String interpreter = CommandInterpreter();
    interpreter.Unquote('"');
    String commandLine = SelfRemovalCommandLine(interpreter, scriptPath);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_MINIMIZE;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(interpreter.CStr(), commandLine.Data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process)) {
        DeleteFileA(scriptPath.CStr());
        return 2;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
