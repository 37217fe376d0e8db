/*
 * Turns the process's command line into a candidate path for the installer and tries to open it,
 * falling back to the module file name; the failure text reports the last attempt only.
 */
#include "driver/own_path.h"

#include "core/file_result.h"
#include "core/path.h"

String InstallerPathFromCommandLine(const char* fullCommandLine, const char* moduleFileName) {
    String text(fullCommandLine);
    text.TrimStart();
    if (text.IsEmpty()) text = moduleFileName;
    String path;
    if (text.StartsWith('"')) {
        for (int32_t i = 1; i < text.Length(); ++i) {
            char c = text.At(i);
            if (c == '"') {
                // The extra step skips the pair's second quote, which would otherwise end the
                // path: "a""b" /s gives a"b. Without a closing quote, the rest of the text is the
                // path.
                if (i + 1 < text.Length() && text.At(i + 1) == '"') {
                    path.Append('"');
                    ++i;
                    continue;
                }
                break;
            }
            path.Append(c);
        }
    } else {
        // An unquoted C:\My Files\setup.exe is cut to C:\My and becomes C:\My.EXE; if that does
        // not open, OpenOwnExecutable tries the module file name.
        int32_t space = text.FindChar(' ');
        path = space < 0 ? text : text.Left(space);
    }
    if (ExtensionPosition(path) < 0) path.Append(".EXE");
    return path;
}

OwnFileOpen OpenOwnExecutable(const String& commandLinePath, const String& moduleFileName,
                              SelfOpener& opener) {
    OwnFileOpen attempt;
    attempt.Path = commandLinePath;
    attempt.Result = opener.Open(attempt.Path);
    if (attempt.Result == FileOk) return attempt;
    attempt.Path = moduleFileName;
    attempt.Result = opener.Open(attempt.Path);
    return attempt;
}

String OwnFileOpenFailureText(const OwnFileOpen& attempt) {
    return String::Format(
        "Error code 1: The Orvanta could not open itself.\r\nFilename: %s\r\nError #%d: %s",
        attempt.Path.CStr(), attempt.Result, FileResultText(attempt.Result));
}
