// The batch scripts: the archive author's commands written as "VELTBAT.BAT"
// behind the SET lines of the installer's directories, run through the
// command interpreter while the windows stay alive, and deleted again.
//
// The script goes into the installation directory under a fixed name, so
// whatever stands there may have been put there by someone else. It is
// therefore never written into: any file of that name is deleted and the
// script created new (failing when something is still there); it is then
// reopened with a handle that lets others read it but neither write nor
// delete it, read back and compared, and only a script that holds exactly
// what was written is run. On the NT family the handle is kept until the
// interpreter has ended; the systems without it have no file permissions
// to defend, and their command interpreter's way of opening a batch file
// may clash with the handle, so there it is closed before the start.
#include <windows.h>

#include "core/batch_rules.h"
#include "install/later_phases.h"
#include "install/path_variables.h"
#include "install/rollback.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/special_folders.h"
#include "platform/system_info.h"
#include "run/context.h"

namespace {

// Deletes a file left at `path` and creates the script there anew. False
// when the old file cannot be removed or the new one not written whole; a
// part written is removed again.
bool WriteFreshScript(const char* path, const String& script) {
    ClearAttributeBits(path, FILE_ATTRIBUTE_READONLY);
    DeleteFileA(path);
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(script.Length());
    const bool whole =
        WriteFile(file, script.CStr(), length, &written, nullptr) && written == length;
    CloseHandle(file);
    if (!whole) DeleteFileA(path);
    return whole;
}

// Opens the script so that nobody else can change or delete it while it
// runs, and checks that it still holds `script`. The handle, or
// INVALID_HANDLE_VALUE when the file cannot be held or differs.
HANDLE HoldScript(const char* path, const String& script) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    const DWORD length = static_cast<DWORD>(script.Length());
    DWORD high = 0;
    bool same = GetFileSize(file, &high) == length && high == 0;
    if (same) {
        String content;
        content.SetLength(static_cast<int32_t>(length));
        DWORD read = 0;
        same = ReadFile(file, content.Data(), length, &read, nullptr) && read == length &&
               content == script;
    }
    if (!same) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

void DeleteScript(const char* path) {
    ClearAttributeBits(path, FILE_ATTRIBUTE_READONLY);
    DeleteFileA(path);
}

}  // namespace

void RunBatch(const String& directory, bool hidden, const String& text) {
    if (text.IsBlank()) return;

    const InstallContext& context = Context();
    SystemFolderSources folders;
    SystemPathVariables values(context.InstallDirectory, context.UninstallDirectory,
                               context.SharedDirectory, folders);
    const String script = BatchScriptText(directory, values, context.AutomaticMode || hidden, text);
    const String path = BatchScriptPath(directory);

    // Every failure here is silent: no script runs that was not written as is.
    if (!WriteFreshScript(path.CStr(), script)) return;
    HANDLE held = HoldScript(path.CStr(), script);
    if (held != INVALID_HANDLE_VALUE) {
        if (!IsNt()) {
            CloseHandle(held);
            held = INVALID_HANDLE_VALUE;
        }
        const String commandLine = BatchCommandLine(CommandInterpreter(), path);
        uint32_t options = WaitForExit | KeepResponsive;
        if (hidden) options |= RunHidden;
        // A run undone while the script runs takes the script away too.
        SetRunningScript(path, held);
        RunCommandLine(commandLine.CStr(), options,
                       directory.IsEmpty() ? nullptr : directory.CStr());
        SetRunningScript(String(), INVALID_HANDLE_VALUE);
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    }
    DeleteScript(path.CStr());
}
