#include "core/uninstall_rules.h"

#include "core/convert.h"
#include "core/path.h"

namespace {

// More parents than any path can have; only a guard against a walk that
// would not end.
constexpr int32_t kMaxFolderLevels = 512;
constexpr int32_t kMaxStartMenuLevels = 20;
// The strings section's numbers run from 1 to 1000.
constexpr int32_t kStringRows = 1001;
// Roots ("C:\") and shorter texts are never removed.
constexpr int32_t kShortestRemovable = 4;

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

// The folder one level up: one trailing backslash dropped, then everything
// from the last backslash on, except that a drive root keeps its backslash.
// Empty when there is no backslash.
String ParentFolder(const String& folder) {
    String path(folder);
    path.DropTrailing('\\');
    int32_t at = path.FindLastChar('\\');
    if (at < 0) return String();
    bool driveRoot = at > 0 && path.At(at - 1) == ':';
    return path.Left(driveRoot ? at + 1 : at);
}

// Every "%" doubled: in a batch file a single one starts a variable.
String BatchLiteral(const String& text) {
    String out(text);
    out.ReplaceAll("%", "%%");
    return out;
}

}  // namespace

void LoadUninstallStrings(StringTable& table, const Vector<UninstallDataContents::Entry>& entries) {
    table.Begin(kStringRows);
    const int32_t count = entries.Count();
    for (int32_t i = 0; i < count; ++i) {
        bool later = false;
        for (int32_t j = i + 1; j < count && !later; ++j) {
            later = entries[j].Number == entries[i].Number;
        }
        if (!later) table.AddText(entries[i].Number, entries[i].Text);
    }
    table.SetCurrentLanguage(0);
}

int64_t ReadProductFlags(const String& text) {
    String digits(text);
    digits.ReplaceAll(",", "");
    int32_t start = digits.FindAnyOf("0123456789+-.");
    if (start < 0) return 0;
    return TextToInt64(digits.CStr() + start);
}

Vector<UninstallLine> SplitUninstallList(const String& listText) {
    Vector<UninstallLine> lines;
    const char* bytes = listText.Data();
    const int32_t n = listText.Length();
    int32_t start = 0;
    while (start < n) {
        int32_t end = start;
        while (end < n && !IsLineEnd(bytes[end])) ++end;
        if (end > start) {
            UninstallLine line;
            char first = bytes[start];
            int32_t skip = 0;
            if (first == '~') {
                line.Kind = UninstallLineKind::Folder;
                skip = 1;
            } else if (first == '!') {
                line.Kind = UninstallLineKind::ClassesKey;
                skip = 1;
            }
            line.Text.Assign(bytes + start + skip, end - start - skip);
            lines.Append(static_cast<UninstallLine&&>(line));
        }
        // CR LF and LF CR end one line; any other break character ends one
        // of its own (the empty lines between are skipped above).
        if (end < n) {
            char c = bytes[end];
            ++end;
            if (end < n && c != '\0' && bytes[end] != c &&
                (bytes[end] == '\r' || bytes[end] == '\n')) {
                ++end;
            }
        }
        start = end;
    }
    return lines;
}

int RemovalProgressPosition(int32_t passed, int32_t total) {
    if (total <= 0 || passed <= 0) return 10;
    if (passed > total) passed = total;
    return 10 + static_cast<int>(80 * static_cast<int64_t>(passed) / total);
}

void SortFoldersLongestFirst(Array& folders) {
    // Insertion by length keeps equal lengths in list order; the list is
    // short enough for it.
    Array sorted;
    for (const String& folder : folders) {
        int32_t at = sorted.Count();
        while (at > 0 && sorted[at - 1].Length() < folder.Length()) --at;
        sorted.Insert(at, folder);
    }
    folders = static_cast<Array&&>(sorted);
}

void RemoveFolderAndEmptyParents(const String& folder, const String& installDirectory,
                                 EmptyFolderRemover& remover) {
    String current(folder);
    for (int32_t level = 0; level < kMaxFolderLevels; ++level) {
        if (current.Compare(installDirectory.CStr(), true) == 0) return;
        if (current.Length() < kShortestRemovable) return;
        if (!remover.RemoveEmptyFolder(current)) return;
        current = ParentFolder(current);
    }
}

void RemoveStartMenuFolders(const String& programsFolder, const String& productStartMenu,
                            EmptyFolderRemover& remover) {
    if (programsFolder.IsBlank()) return;
    String current = JoinPath(programsFolder, productStartMenu);
    for (int32_t level = 0; level < kMaxStartMenuLevels; ++level) {
        if (current.Length() < kShortestRemovable || SamePath(current, programsFolder)) return;
        if (!remover.RemoveEmptyFolder(current)) return;
        current = ParentFolder(current);
    }
}

bool IsSystemDirectory(const String& installDirectory, const String& programFiles,
                       const String& windowsDirectory) {
    return SamePath(installDirectory, programFiles) || SamePath(installDirectory, windowsDirectory);
}

bool IsProtectedFromTreeRemoval(const String& installDirectory, const Array& protectedFolders) {
    String path(installDirectory);
    path.Trim();
    path.ReplaceAll('/', '\\');
    path.DropAllTrailing('\\');
    // "C:", a bare name of one or two characters, or nothing at all.
    if (path.Length() <= 2) return true;
    if (path.StartsWith("\\\\")) {
        // \\server\share is a root: no backslash follows the share's name.
        int32_t share = path.FindChar('\\', 2);
        if (share < 0 || path.FindChar('\\', share + 1) < 0) return true;
    }
    for (const String& folder : protectedFolders) {
        if (folder.IsBlank()) continue;
        String current(folder);
        current.ReplaceAll('/', '\\');
        for (int32_t level = 0; level < kMaxFolderLevels && !current.IsEmpty(); ++level) {
            if (SamePath(path, current)) return true;
            current = ParentFolder(current);
        }
    }
    return false;
}

bool IsSharedClassKey(const String& path) {
    static const char* const kSharedRoots[] = {"CLSID",     "Interface", "TypeLib",
                                               "*",         "Directory", "Folder"};
    String key(path);
    key.Trim();
    key.ReplaceAll('/', '\\');
    while (key.StartsWith('\\')) key.Erase(0, 1);
    key.DropAllTrailing('\\');
    key.Trim();
    if (key.IsEmpty() || key.FindText("\\\\") >= 0) return true;
    for (const char* root : kSharedRoots) {
        if (key.EqualsText(root, true)) return true;
    }
    return false;
}

String SelfRemovalScript(const String& programPath, const String& uninstallSubdirectory,
                         const String& uninstallDirectory, const String& installDirectory,
                         const String& scriptPath, uint32_t tries) {
    const String program = BatchLiteral(programPath);
    String script;
    // The tries are counted as letters appended to a variable, which every
    // command interpreter can do and compare; the pause is the loopback
    // ping's one second between its two echoes.
    String count("x");
    for (uint32_t i = 1; i < tries; ++i) count.Append('x');
    script.Append("set VeltTries=\r\n:Repeat\r\ndel \"");
    script.Append(program);
    script.Append("\"\r\nif not exist \"");
    script.Append(program);
    script.Append("\" goto Removed\r\nset VeltTries=%VeltTries%x\r\nif \"%VeltTries%\"==\"");
    script.Append(count);
    script.Append("\" goto Removed\r\nping -n 2 127.0.0.1 >nul\r\ngoto Repeat\r\n:Removed\r\n");
    if (!uninstallSubdirectory.IsEmpty()) {
        script.Append("rd \"");
        script.Append(BatchLiteral(uninstallDirectory));
        script.Append("\"\r\n");
    }
    script.Append("rd \"");
    script.Append(BatchLiteral(installDirectory));
    script.Append("\"\r\ndel \"");
    script.Append(BatchLiteral(scriptPath));
    script.Append("\"\r\n");
    return script;
}

String SelfRemovalScriptName(uint32_t processId, uint32_t tickCount, uint32_t attempt) {
    return String::Format("VeltUnins-%x-%x-%u.bat", static_cast<unsigned>(processId),
                          static_cast<unsigned>(tickCount), static_cast<unsigned>(attempt));
}

String SelfRemovalCommandLine(const String& interpreter, const String& scriptPath) {
    String program(interpreter);
    program.Unquote('"');
    String line("\"");
    line.Append(program);
    line.Append("\" /c \"\"");
    line.Append(scriptPath);
    line.Append("\"\"");
    return line;
}
