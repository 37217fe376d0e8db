#include "core/path.h"

#include <cstring>

const char kInvalidPathChars[] = "/\"<>|*?:;";

namespace {

bool IsInvalidPathChar(char c) { return c != 0 && std::strchr(kInvalidPathChars, c) != nullptr; }

// "X:" at the start of a text.
bool HasDrivePrefix(const char* text) { return IsAsciiLetter(text[0]) && text[1] == ':'; }

// The text after its leading blanks.
const char* SkipBlanks(const char* text) {
    while (IsBlankChar(*text)) ++text;
    return text;
}

bool SamePathText(const String& a, const String& b) { return a.Compare(b.CStr(), true) == 0; }

}  // namespace

int32_t SeparatorPosition(const String& path) {
    // A ";" outside quotes ends the path part (what follows is not a name).
    int32_t end = path.FindChar(';', 0, String::SkipQuoted);
    int32_t backslash = path.FindLastChar('\\', end < 0 ? path.Length() : end);
    if (backslash >= 0) return backslash;
    return path.FindChar(':');
}

String JoinPath(const String& directory, const String& name) {
    if (directory.IsEmpty()) return name;
    if (name.IsEmpty()) return directory;
    String joined(directory);
    if (name.StartsWith('\\')) {
        joined.DropTrailing('\\');
    } else if (!joined.EndsWith(':') && !joined.EndsWith('\\')) {
        joined.Append('\\');
    }
    joined.Append(name);
    return joined;
}

String JoinPath(const String& directory, const char* name) {
    return JoinPath(directory, String(name));
}

String DirectoryPart(const String& path) {
    int32_t separator = SeparatorPosition(path);
    if (separator < 0) return String();
    // A drive root keeps its backslash and a drive-relative path its colon.
    bool keep = path.At(separator) == ':' || (separator > 0 && path.At(separator - 1) == ':');
    return path.Left(keep ? separator + 1 : separator);
}

String DirectoryWithBackslash(const String& path) {
    int32_t separator = SeparatorPosition(path);
    if (separator <= 0) return String();
    String directory = path.Left(separator + 1);
    if (directory.EndsWith('\\') && path.At(separator - 1) != ':') directory.DropTrailing('\\');
    return directory;
}

String NamePart(const String& path) {
    int32_t cut = path.FindLastChar('\\');
    if (cut < 0) cut = path.FindChar(':');
    return cut < 0 ? path : path.Substring(cut + 1);
}

void RemoveDirectoryPart(String& path) { path = NamePart(path); }

void RemoveName(String& path) {
    int32_t separator = SeparatorPosition(path);
    if (separator < 0) {
        path.Clear();
    } else {
        path.SetLength(separator + 1);
    }
}

int32_t ExtensionPosition(const String& path) {
    int32_t dot = path.FindLastChar('.');
    return dot > path.FindLastChar('\\') ? dot : -1;
}

void RemoveExtension(String& path) {
    int32_t dot = ExtensionPosition(path);
    if (dot >= 0) path.SetLength(dot);
}

bool AddExtension(String& path, const char* extension) {
    // Nothing to add for a missing extension: a lone "." would only spoil the name.
    if (!extension || !*extension) return false;
    if (path.IsBlank() || ExtensionPosition(path) >= 0) return false;
    if (*extension != '.') path.Append('.');
    path.Append(extension);
    return true;
}

char DriveLetter(const String& path) {
    return HasDrivePrefix(path.CStr()) ? AsciiUpper(path.First()) : 0;
}

String DrivePrefix(const String& path) {
    if (!IsAsciiLetter(path.First())) return String();
    String prefix(path.CStr(), 1);
    prefix.Append(':');
    return prefix;
}

String DriveRoot(const String& path) {
    const char* text = path.CStr();
    if (!HasDrivePrefix(text)) return String();
    return String(text, text[2] == '\\' ? 3 : 2);
}

bool IsAbsolutePath(const String& path) {
    const char* text = SkipBlanks(path.CStr());
    return (text[0] == '\\' && text[1] == '\\') || (HasDrivePrefix(text) && text[2] == '\\');
}

bool MakeAbsolute(String& path, const char* base) {
    path.Trim();
    if (path.IsEmpty() || !base) return false;
    String root(SkipBlanks(base));
    if (!root.StartsWith('\\') && !IsAbsolutePath(root)) return false;

    const char* text = path.CStr();
    if (text[0] == '\\') {
        // A network path stays; a root-relative one takes the base's drive.
        if (text[1] == '\\' || !HasDrivePrefix(root.CStr())) return false;
        path.Insert(0, root.CStr(), 2);
        return true;
    }
    if (text[1] == ':') {
        if (text[2] == '\\') return false;
        // Drive-relative: the path's drive with the base's directory. A base
        // on a network share names no directory of a drive, so it cannot
        // complete the path.
        String directory;
        if (HasDrivePrefix(root.CStr())) {
            directory = root.Substring(2);
        } else if (root.StartsWith("\\\\")) {
            return false;
        } else {
            directory = root;  // "\dir": a directory of whichever drive is meant
        }
        if (!directory.EndsWith('\\')) directory.Append('\\');
        path.Insert(2, directory.CStr());
        return true;
    }
    if (!root.EndsWith('\\')) path.Insert(0, "\\");
    path.Insert(0, root.CStr());
    return true;
}

bool SamePath(const String& a, const String& b) {
    String x(a), y(b);
    x.Trim();
    y.Trim();
    x.DropTrailing('\\');
    y.DropTrailing('\\');
    return SamePathText(x, y);
}

bool SamePathUntrimmed(const String& a, const String& b) {
    String x(a), y(b);
    x.DropAllTrailing('\\');
    y.DropAllTrailing('\\');
    return SamePathText(x, y);
}

bool IsValidPath(const String& path) {
    if (path.IsEmpty()) return false;
    String text(path);
    text.Unquote('"');
    // A pair of quotes around nothing names no directory.
    if (text.IsEmpty()) return false;
    int32_t start = 0;
    if (text.Length() >= 2 && text.At(1) == ':') {
        if (!IsAsciiLetter(text.At(0))) return false;
        start = 2;
    }
    return text.FindAnyOf(kInvalidPathChars, start) < 0;
}

bool IsCountedEntryName(const char* name) {
    if (!name || !*name) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; ++p) {
        if (IsInvalidPathChar(*p)) return false;
    }
    return true;
}

namespace {

// The folders of the path that `text` ends in: from after its root to its
// last backslash (kept); false when there is none.
bool PathFolders(const String& text, int32_t& first, int32_t& end) {
    int32_t root = -1;
    for (int32_t i = 0; i + 2 < text.Length(); ++i) {
        if (IsAsciiLetter(text.At(i)) && text.At(i + 1) == ':' && text.At(i + 2) == '\\') {
            root = i + 3;
            break;
        }
        if (text.At(i) == '\\' && text.At(i + 1) == '\\') {
            // "\\server\share\": the server and share are the root.
            int32_t server = text.FindChar('\\', i + 2);
            int32_t share = server < 0 ? -1 : text.FindChar('\\', server + 1);
            if (share < 0) return false;
            root = share + 1;
            break;
        }
    }
    if (root < 0) return false;
    const int32_t last = text.FindLastChar('\\');
    if (last < root) return false;
    first = root;
    end = last;
    return end > first;
}

}  // namespace

int32_t ElidablePathLength(const String& text) {
    int32_t first = 0, end = 0;
    return PathFolders(text, first, end) ? end - first : 0;
}

String ElidePathMiddle(const String& text, int32_t remove) {
    int32_t first = 0, end = 0;
    if (remove <= 0 || !PathFolders(text, first, end)) return text;
    const int32_t folders = end - first;
    if (remove > folders) remove = folders;
    const int32_t keep = folders - remove;
    const int32_t head = first + keep / 2;
    String shortened = text.Left(head);
    shortened.Append("...");
    shortened.Append(text.Substring(head + remove));
    return shortened;
}

const char kReplacementCopySuffix[] = "~velt.tmp";

namespace {

// The longest path (MAX_PATH without its terminating zero) and the longest
// name in a folder that the systems take.
constexpr int32_t kLongestPath = 259;
constexpr int32_t kLongestName = 255;

}  // namespace

String ReplacementCopyName(const String& path) {
    const int32_t suffix = static_cast<int32_t>(sizeof kReplacementCopySuffix) - 1;
    const String name = NamePart(path);
    if (path.IsEmpty() || name.IsEmpty() || path.Length() + suffix > kLongestPath ||
        name.Length() + suffix > kLongestName) {
        return String();
    }
    String copy = path;
    copy.Append(kReplacementCopySuffix);
    return copy;
}

bool IsReplacementCopyName(const char* name) {
    if (!name) return false;
    const String text(name);
    const int32_t suffix = static_cast<int32_t>(sizeof kReplacementCopySuffix) - 1;
    return text.Length() > suffix && text.EndsWith(kReplacementCopySuffix, true);
}
