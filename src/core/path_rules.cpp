#include "core/path_rules.h"

String BootFilePathLine(const String& directory) {
    return String::Format("PATH=%%PATH%%;%s\r\n", directory.CStr());
}

bool AddBootFileLine(String& text, const String& line) {
    if (text.FindText(line.CStr(), 0, String::IgnoreCase) >= 0) return false;
    if (!text.EndsWith('\n')) text.AppendLineBreak();
    text.Append(line);
    return true;
}

bool RemoveBootFileLine(String& text, const String& line) {
    int32_t at = text.FindText(line.CStr(), 0, String::IgnoreCase);
    if (at >= 0) {
        text.Erase(at, line.Length());
        return true;
    }
    // Only at the very end: anywhere else the shorter text may be the start
    // of another directory's line.
    String bare = line;
    if (bare.EndsWith("\r\n")) bare.SetLength(bare.Length() - 2);
    if (bare.IsEmpty() || !text.EndsWith(bare.CStr(), true)) return false;
    text.SetLength(text.Length() - bare.Length());
    return true;
}

bool PathEntryNames(const char* bytes, int32_t length, const String& directory) {
    if (length >= 2 && bytes[0] == '"' && bytes[length - 1] == '"') {
        ++bytes;
        length -= 2;
    }
    if (length > 0 && bytes[length - 1] == '\\') --length;
    int32_t wanted = directory.Length();
    if (directory.EndsWith('\\')) --wanted;
    if (length == 0 || length != wanted) return false;
    for (int32_t i = 0; i < length; ++i) {
        if (AsciiLower(bytes[i]) != AsciiLower(directory.At(i))) return false;
    }
    return true;
}

namespace {

// Where the entry that begins at `start` ends: at the next ";" outside
// double quotes (an entry holding a ";" is quoted), or at the end.
int32_t EntryEnd(const String& value, int32_t start) {
    bool quoted = false;
    for (int32_t i = start; i < value.Length(); ++i) {
        char c = value.At(i);
        if (c == '"') quoted = !quoted;
        else if (c == ';' && !quoted) return i;
    }
    return value.Length();
}

// The start of the last entry that names `directory`, with its length; -1
// when there is none.
int32_t FindLastEntry(const String& value, const String& directory, int32_t& length) {
    int32_t found = -1;
    int32_t start = 0;
    while (start <= value.Length()) {
        int32_t end = EntryEnd(value, start);
        if (PathEntryNames(value.CStr() + start, end - start, directory)) {
            found = start;
            length = end - start;
        }
        start = end + 1;
    }
    return found;
}

}  // namespace

bool AddPathEntry(String& value, const String& directory) {
    // No Windows folder's name holds a double quote, and one in the entry
    // would break the quoting of the value around it.
    if (directory.IsBlank() || directory.FindChar('"') >= 0) return false;
    int32_t length = 0;
    if (FindLastEntry(value, directory, length) >= 0) return false;
    // A directory whose name holds a ";" goes in double quotes, so that it
    // stays one entry.
    String entry = directory;
    if (directory.FindChar(';') >= 0) {
        entry = "\"";
        entry.Append(directory);
        entry.Append("\"");
    }
    String edited = value;
    if (edited.IsEmpty()) {
        edited = entry;
    } else if (edited.EndsWith(';')) {
        edited.Append(entry);
        edited.Append(';');
    } else {
        edited.Append(';');
        edited.Append(entry);
    }
    // In a value whose double quotes do not pair up the new entry would be
    // swallowed by an open quote, and no removal could find it again: such a
    // value is left as it is.
    if (FindLastEntry(edited, directory, length) < 0) return false;
    value = edited;
    return true;
}

bool RemovePathEntry(String& value, const String& directory) {
    if (directory.IsBlank()) return false;
    int32_t length = 0;
    int32_t start = FindLastEntry(value, directory, length);
    if (start < 0) return false;
    int32_t end = start + length;
    if (end < value.Length()) {
        value.Erase(start, length + 1);  // the entry and the ";" after it
    } else if (start > 0) {
        value.Erase(start - 1, length + 1);  // the ";" before it and the entry
    } else {
        value.Erase(start, length);
    }
    return true;
}
