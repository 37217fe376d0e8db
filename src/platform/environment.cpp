#include "platform/environment.h"

#include <windows.h>

#include "core/path.h"
#include "platform/file_system.h"

namespace {

bool g_setUp = false;
String g_windowsDirectory;
String g_commandInterpreter;
String g_temporaryDirectory;

constexpr int32_t kExpansionBuffer = 32000;
const char kComspec[] = "%comspec%";
const char kFallbackTemporaryDirectory[] = "c:\\temp";

String QueryWindowsDirectory() {
    char directory[MAX_PATH];
    UINT n = GetWindowsDirectoryA(directory, MAX_PATH);
    // A result at or above the buffer size is the size the system would need.
    if (n == 0 || n >= MAX_PATH) return String();
    return String(directory, static_cast<int32_t>(n));
}

String FindCommandInterpreter(const String& windowsDirectory) {
    String interpreter(kComspec);
    // An unset variable comes back unexpanded, which names no program either.
    if (!ExpandEnvironmentText(interpreter) || interpreter.IsBlank() ||
        interpreter.EqualsText(kComspec, true)) {
        interpreter = JoinPath(windowsDirectory, "command.com");
    }
    if (interpreter.FindAnyOf(" \r\n\t") >= 0) interpreter.Quote();
    return interpreter;
}

String FindTemporaryDirectory() {
    String directory;
    DWORD needed = GetTempPathA(0, nullptr);
    if (needed > 0 && directory.TrySetLength(static_cast<int32_t>(needed))) {
        // The String keeps a zero byte behind its length, so needed + 1 bytes are ours.
        GetTempPathA(needed + 1, directory.Data());
        directory.SetLength(TextLength(directory.Data()));
        // A drive root keeps its backslash: "C:" alone would mean C's current directory.
        if (!(directory.Length() == 3 && directory.At(1) == ':')) directory.DropTrailing('\\');
    }
    if (directory.IsEmpty()) {
        directory = kFallbackTemporaryDirectory;
        if (!DirectoryExists(directory.CStr())) CreateDirectoryPath(directory.CStr());
    }
    return directory;
}

}  // namespace

void StartupSetup() {
    if (g_setUp) return;
    g_setUp = true;
    g_windowsDirectory = QueryWindowsDirectory();
    g_commandInterpreter = FindCommandInterpreter(g_windowsDirectory);
    g_temporaryDirectory = FindTemporaryDirectory();
}

const String& WindowsDirectory() { return g_windowsDirectory; }
const String& CommandInterpreter() { return g_commandInterpreter; }
const String& TemporaryDirectory() { return g_temporaryDirectory; }

bool ExpandEnvironmentText(String& text) {
    // A text that cannot fit the buffer cannot expand into it either; it is
    // refused before the system call, which some systems fail to bound.
    if (text.Length() >= kExpansionBuffer - 1) return false;
    String expanded;
    if (!expanded.TrySetLength(kExpansionBuffer)) return false;
    DWORD n = ExpandEnvironmentStringsA(text.CStr(), expanded.Data(), kExpansionBuffer - 1);
    // 0 is a failure; a count beyond what was offered means the text did not fit.
    if (n == 0 || n > static_cast<DWORD>(kExpansionBuffer - 1)) return false;
    expanded.SetLength(TextLength(expanded.Data()));
    text = static_cast<String&&>(expanded);
    return true;
}
