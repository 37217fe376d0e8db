#include "core/path_rules.h"

String BootFilePathLine(const String& directory) {
    return String::Format("PATH=%%PATH%%;%s\r\n", directory.CStr());
}

bool AddBootFileLine(String& text, const String& line) {
    if (text.FindText(line.CStr(), 0, String::IgnoreCase) >= 0) return false;
    if (!text.EndsWith('\n')) text.Append("\r\n");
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

// The start of the last entry that names `directory`, with its length; -1
// when there is none.
int32_t FindLastEntry(const String& value, const String& directory, int32_t& length) {
    int32_t found = -1;
    int32_t start = 0;
    while (start <= value.Length()) {
        int32_t end = value.FindChar(';', start);
        if (end < 0) end = value.Length();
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
    if (directory.IsBlank()) return false;
    int32_t length = 0;
    if (FindLastEntry(value, directory, length) >= 0) return false;
    if (value.IsEmpty()) {
        value = directory;
    } else if (value.EndsWith(';')) {
        value.Append(directory);
        value.Append(';');
    } else {
        value.Append(';');
        value.Append(directory);
    }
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
