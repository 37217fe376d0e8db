#include "install/path_rights.h"

#include <windows.h>

#include "core/path.h"
#include "core/path_rules.h"
#include "core/settings_flags.h"
#include "install/install_log.h"
#include "install/later_phases.h"
#include "install/rollback.h"
#include "install/run_state.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/system_info.h"
#include "run/context.h"

namespace {

const char kManualChange[] =
    "Unable to modify %s.  You will need to manually %s %s %s the PATH environment "
    "variable.\r\n\r\n";

const char kEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const char kEnvironmentKeyName[] =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const char kUserEnvironmentKey[] = "Environment";
const char kUserEnvironmentKeyName[] = "HKEY_CURRENT_USER\\Environment";
const char kPathValue[] = "Path";
// How long one program may take to answer the environment's change notice.
constexpr UINT kNoticeTimeoutMs = 1000;

String ManualChangeMessage(const char* place, const String& directory, bool add) {
    return String::Format(kManualChange, place, add ? "add" : "remove", directory.CStr(),
                          add ? "to" : "from");
}

// Puts `text` in place of the file at `path`: a complete copy is written
// into the same directory first and then moved over the old file in one
// step, so that the old file stays whole until the new one is. Hidden and
// system attributes go over to the new file.
bool ReplaceFile(const String& path, const String& text) {
    DWORD attributes = GetFileAttributesA(path.CStr());
    String directory = DirectoryPart(path);
    String copy = TemporaryFileName(directory.IsEmpty() ? "." : directory.CStr());
    if (copy.IsEmpty()) return false;
    bool done = false;
    {
        FileStream stream;
        done = stream.Open(copy, CreateAlways) == FileOk &&
               (text.IsEmpty() || stream.WriteBlock(text.Data(), text.Length()));
    }
    if (done) {
        done = MoveFileExA(copy.CStr(), path.CStr(), MOVEFILE_REPLACE_EXISTING) != 0;
        // Windows 95, 98 and Me have the name only: there the old file goes first.
        if (!done && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
            done = DeleteFileA(path.CStr()) && MoveFileA(copy.CStr(), path.CStr());
        }
    }
    if (!done) {
        DeleteFileA(copy.CStr());
        return false;
    }
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kept)) {
        SetFileAttributesA(path.CStr(), attributes & (kept | FILE_ATTRIBUTE_ARCHIVE));
    }
    return true;
}

enum class PathValueState { Missing, Read, Unreadable };

// The Path value's text and type. A value of another type than the two
// string types is read as present with that type and no text.
PathValueState ReadPathValue(HKEY key, String& text, DWORD& type) {
    DWORD size = 0;
    LONG status = RegQueryValueExA(key, kPathValue, nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return PathValueState::Missing;
    if (status != ERROR_SUCCESS) return PathValueState::Unreadable;
    text.Clear();
    if (type != REG_SZ && type != REG_EXPAND_SZ) return PathValueState::Read;
    if (size == 0) return PathValueState::Read;
    // The String keeps a zero after its length, which leaves room for the
    // terminator the system may add.
    if (!text.TrySetLength(static_cast<int32_t>(size))) return PathValueState::Unreadable;
    DWORD room = size + 1;
    DWORD secondType = 0;
    if (RegQueryValueExA(key, kPathValue, nullptr, &secondType,
                         reinterpret_cast<BYTE*>(text.Data()), &room) != ERROR_SUCCESS ||
        secondType != type) {
        return PathValueState::Unreadable;
    }
    int32_t length = static_cast<int32_t>(room < size ? room : size);
    while (length > 0 && text.At(length - 1) == 0) --length;
    text.SetLength(length);
    return PathValueState::Read;
}

}  // namespace

String BootFilePath() {
    String path;
    path.Append(BootDriveLetter());
    path.Append(":\\autoexec.bat");
    return path;
}

String ChangeBootFilePath(const String& bootFile, const String& directory, bool add,
                          bool* changed) {
    if (changed) *changed = false;
    String text;
    {
        FileStream file;
        if (file.Open(bootFile, (add ? OpenAlways : OpenExisting) | ShareRead) != FileOk) {
            return ManualChangeMessage(bootFile.CStr(), directory, add);
        }
        if (!file.ReadWhole(text)) return String();
    }
    String line = BootFilePathLine(ShortPath(directory.CStr()));
    if (add ? AddBootFileLine(text, line) : RemoveBootFileLine(text, line)) {
        if (add) JournalBootFileLine(bootFile, line);
        bool replaced = ReplaceFile(bootFile, text);
        if (changed) *changed = replaced;
    }
    return String();
}

String ChangeEnvironmentPath(const String& directory, bool add, bool* changed) {
    if (changed) *changed = false;
    // The machine's key is the system's own and never made; the user's is
    // made when a fresh profile has none yet.
    const bool user = IsUserScope();
    const char* keyName = user ? kUserEnvironmentKeyName : kEnvironmentKeyName;
    RegistryKey key;
    if (key.Open(ProductRoot(), user ? kUserEnvironmentKey : kEnvironmentKey,
                 user ? 0u : uint32_t(OpenExistingOnly)) == RegistryOpenFailed) {
        return ManualChangeMessage(keyName, directory, add);
    }
    String value;
    DWORD type = 0;
    PathValueState state = ReadPathValue(key.Current(), value, type);
    if (state == PathValueState::Missing) {
        if (!add) return String();
        type = REG_EXPAND_SZ;
    } else if (state == PathValueState::Unreadable || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        // Never written over with what could not be read.
        return ManualChangeMessage(keyName, directory, add);
    }
    if (!(add ? AddPathEntry(value, directory) : RemovePathEntry(value, directory))) {
        return String();
    }
    JournalRegistryValue(key.Current(), key.CurrentPath().CStr(), kPathValue);
    // The user's Path holds only what was added to the system's; emptied, it
    // goes, as it was before the first addition. Otherwise it is stored with
    // its terminating zero, as the system's own tools store it.
    if (user && value.IsEmpty()) {
        RegDeleteValueA(key.Current(), kPathValue);
    } else if (RegSetValueExA(key.Current(), kPathValue, 0, type,
                       reinterpret_cast<const BYTE*>(value.CStr()),
                       static_cast<DWORD>(value.Length()) + 1) != ERROR_SUCCESS) {
        return ManualChangeMessage(keyName, directory, add);
    }
    if (changed) *changed = true;
    key.CloseAll();
    // Programs that keep their own copy of the environment (the shell) take
    // the new value from here; a program that does not answer is skipped.
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>("Environment"), SMTO_ABORTIFHUNG, kNoticeTimeoutMs,
                        &answer);
    return String();
}

void GrantUsersFullAccess(const String& directory) {
    RunLog().Append("Granting rights to directory \"%s\"...", directory.CStr());
    JournalFolderRights(directory);
    uint32_t code = GrantRights(directory.CStr(), "Users", TRUSTEE_IS_NAME, GENERIC_ALL,
                                GRANT_ACCESS, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    if (code == 0) {
        RunLog().AppendText("OK\r\n");
    } else {
        RunLog().Append("FAIL code %d: %s\r\n", static_cast<int>(code),
                        SystemErrorText(code).CStr());
    }
}

void GrantDirectoryRights(const String& directory) {
    if (Context().Flags2 & kFlag2GrantRights) GrantUsersFullAccess(directory);
}

namespace {

// "." and ".." resolved; the path itself when the system gives no full form.
String FullPathName(const String& path) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(path.CStr(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) return path;
    return String(full, static_cast<int32_t>(n));
}

}  // namespace

void ProtectUninstallDirectory() {
    const InstallContext& context = Context();
    if (!(context.Flags2 & kFlag2GrantRights) || !(context.Flags & kFlagUninstallSupport)) return;
    // Only a folder of its own below the installation directory: never the
    // installation directory itself (whose rights were granted) nor a folder
    // above or beside it.
    String install = FullPathName(context.InstallDirectory);
    const String uninstall = FullPathName(context.UninstallDirectory);
    install.DropAllTrailing('\\');
    install.Append('\\');
    if (install.Length() <= 4 || uninstall.Length() <= install.Length() ||
        !uninstall.StartsWith(install.CStr(), true)) {
        RunLog().Append("The uninstall directory \"%s\" shares the rights granted to users\r\n",
                        context.UninstallDirectory.CStr());
        return;
    }
    RunLog().Append("Protecting directory \"%s\"...", uninstall.CStr());
    JournalFolderRights(uninstall);
    const uint32_t code = ProtectDirectory(uninstall.CStr());
    if (code == 0) {
        RunLog().AppendText("OK\r\n");
    } else {
        RunLog().Append("FAIL code %d: %s\r\n", static_cast<int>(code),
                        SystemErrorText(code).CStr());
    }
}

// On the NT family the command processor never reads autoexec.bat for the
// PATH, so the system environment's Path value changes too; the boot file
// is kept for the systems that do read it, but on the NT family never made
// where there is none. What this run added is noted for the uninstall key:
// an entry that was there already stays at the uninstallation.
String AddInstallDirectoryToPath() {
    const String& directory = Context().InstallDirectory;
    const String bootFile = BootFilePath();
    uint32_t& added = RunPathAdditions();
    bool changed = false;
    String message;
    // The boot file is the whole machine's: never for the current user alone.
    if (!IsUserScope() && (!IsNt() || FileExistsOrLocked(bootFile.CStr()))) {
        message = ChangeBootFilePath(bootFile, directory, true, &changed);
        if (changed) added |= kPathAddedBootFile;
    }
    if (IsNt()) {
        message.Append(ChangeEnvironmentPath(directory, true, &changed));
        if (changed) added |= kPathAddedEnvironment;
    }
    return message;
}

String RemoveInstallDirectoryFromPath(const String& directory, uint32_t places) {
    String message;
    const String bootFile = BootFilePath();
    if ((places & kPathAddedBootFile) && !IsUserScope() &&
        (!IsNt() || FileExistsOrLocked(bootFile.CStr()))) {
        message = ChangeBootFilePath(bootFile, directory, false);
    }
    if (IsNt() && (places & kPathAddedEnvironment)) {
        message.Append(ChangeEnvironmentPath(directory, false));
    }
    return message;
}
