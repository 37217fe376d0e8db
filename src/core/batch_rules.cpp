/*
 * Builds the text of a batch script and the command line that runs it. BatchScriptText puts the
 * echo switch and the SET lines in front of the caller's text, filters pause lines out on request,
 * and passes the whole through NormalizeLineEnds, so mixed line ends in the text or in a value
 * come out uniform. LineBreakAt alone decides what a line break is, for the filter and the
 * normalizer alike.
 */
#include "core/batch_rules.h"

#include "core/path.h"

namespace {

struct BatchVariable {
    const char* Name;  // as written after "SET "
    PathVariable Variable;
};

// The path variables a script defines, in its order. InstallDir and
// InstallDrive come from the batch's own directory; Temp and WinDir are
// left to the environment the interpreter inherits.
const BatchVariable kBatchVariables[] = {
    {"UninstallDir", PathVariable::UninstallDir},
    {"SharedDir", PathVariable::SharedDir},
    {"InstallerFilepath", PathVariable::InstallerFilepath},
    {"InstallerDir", PathVariable::InstallerDir},
    {"InstallerFilename", PathVariable::InstallerFilename},
    {"InstallerDrive", PathVariable::InstallerDrive},
    {"SystemDir", PathVariable::SystemDir},
    {"DeviceDir", PathVariable::DeviceDir},
    {"MediaDir", PathVariable::MediaDir},
    {"FavoritesDir", PathVariable::FavoritesDir},
    {"FavoritesAllDir", PathVariable::FavoritesAllDir},
    {"FontDir", PathVariable::FontDir},
    {"DesktopDir", PathVariable::DesktopDir},
    {"DesktopAllDir", PathVariable::DesktopAllDir},
    {"DocumentDir", PathVariable::DocumentDir},
    {"DocumentAllDir", PathVariable::DocumentAllDir},
    {"ProgramsDir", PathVariable::ProgramsDir},
    {"StartMenuDir", PathVariable::StartMenuDir},
    {"StartMenuAllDir", PathVariable::StartMenuAllDir},
    {"SMProgramsDir", PathVariable::SMProgramsDir},
    {"SMProgramsAllDir", PathVariable::SMProgramsAllDir},
    {"StartupDir", PathVariable::StartupDir},
    {"StartupAllDir", PathVariable::StartupAllDir},
    {"BootDrive", PathVariable::BootDrive},
    {"CommonDir", PathVariable::CommonDir},
    {"Inetpub", PathVariable::Inetpub},
    {"AppDataDir", PathVariable::AppDataDir},
    {"AppDataAllDir", PathVariable::AppDataAllDir},
};

// The length of the line break at `position` (CR LF and LF CR count as
// one), 0 when there is none.
int32_t LineBreakAt(const char* text, int32_t length, int32_t position) {
    const char c = text[position];
    if (c != '\r' && c != '\n') return 0;
    if (position + 1 < length) {
        const char next = text[position + 1];
        // Only two different characters pair up: CR LF is one break, but LF LF is two, so an empty
        // line between them survives.
        if ((next == '\r' || next == '\n') && next != c) return 2;
    }
    return 1;
}

// The value goes in unquoted, because SET would take quotes as part of the value.
void AppendSet(String& script, const char* name, const String& value) {
    script.Append("SET ");
    script.Append(name);
    script.Append('=');
    script.Append(value);
    script.AppendLineBreak();
}

}  // namespace

String BatchScriptPath(const String& directory) {
    return JoinPath(directory, kBatchFileName);
}

// Trims again after dropping the "@", so "  @ Pause " counts. The whole line has to match: "pause
// > nul" is not a pause line and stays.
bool IsPauseLine(const String& line) {
    String word(line);
    word.Trim();
    word.DropLeading('@');
    word.Trim();
    return word.EqualsText("PAUSE", true);
}

// Rebuilds the text line by line, so a kept last line without a break gains one; empty text stays
// empty.
String RemovePauseLines(const String& text) {
    String result;
    const char* bytes = text.CStr();
    const int32_t length = text.Length();
    int32_t start = 0;
    while (start < length) {
        int32_t end = start;
        int32_t breakLength = 0;
        while (end < length && (breakLength = LineBreakAt(bytes, length, end)) == 0) ++end;
        String line(bytes + start, end - start);
        if (!IsPauseLine(line)) {
            result.Append(line);
            result.AppendLineBreak();
        }
        start = end + breakLength;
    }
    return result;
}

// Copies each run between breaks in one piece and leaves a last line without a break as it is,
// unlike RemovePauseLines. A lone LF or CR becomes a full line break.
String NormalizeLineEnds(const String& text) {
    String result;
    const char* bytes = text.CStr();
    const int32_t length = text.Length();
    int32_t start = 0;  // the first byte not yet copied
    int32_t i = 0;
    while (i < length) {
        const int32_t breakLength = LineBreakAt(bytes, length, i);
        if (breakLength == 0) {
            ++i;
            continue;
        }
        result.Append(bytes + start, i - start);
        result.AppendLineBreak();
        i += breakLength;
        start = i;
    }
    result.Append(bytes + start, length - start);
    return result;
}

String BatchScriptText(const String& directory, PathVariableValues& values, bool removePause,
                       const String& text) {
    String script("@echo off\r\n");
    // Without a directory both lines are left out, since a SET with nothing after the "=" would
    // delete a variable the script inherits.
    if (!directory.IsEmpty()) {
        AppendSet(script, "InstallDir", directory);
        AppendSet(script, "InstallDrive", DriveWithColon(directory));
    }
    for (const BatchVariable& entry : kBatchVariables) {
        AppendSet(script, entry.Name, values.Value(entry.Variable));
    }
    script.Append(removePause ? RemovePauseLines(text) : text);
    return NormalizeLineEnds(script);
}

// The quotes keep a script path with blanks in one piece; /c makes the interpreter exit once the
// script ends.
String BatchCommandLine(const String& interpreter, const String& scriptPath) {
    return String::Format("%s /e:%d /c \"%s\"", interpreter.CStr(), kBatchEnvironmentSize,
                          scriptPath.CStr());
}
