/*
 * Reads and writes the quoted lists that record shared files and fonts. TakeQuotedText consumes
 * one quoted text from the front of its argument, and the two other Take functions call it on the
 * same String, so repeated calls walk a list until one returns false.
 */
#include "core/shared_files_text.h"

String TakeQuotedText(String& text) {
    String result;
    if (!text.StartsWith('"')) return result;
    const int32_t length = text.Length();
    const char* bytes = text.CStr();
    int32_t i = 1;
    int32_t runStart = i;
    while (i < length) {
        if (bytes[i] != '"') {
            ++i;
            continue;
        }
        // The run before this quote, then either one quote of a doubled pair
        // or the end of the quoted text.
        result.Append(bytes + runStart, i - runStart);
        // A doubled quote stands for one: "a""b";x gives a"b and leaves ;x in the text.
        if (i + 1 < length && bytes[i + 1] == '"') {
            result.Append('"');
            i += 2;
            runStart = i;
            continue;
        }
        text.Erase(0, i + 1);
        return result;
    }
    result.Append(bytes + runStart, length - runStart);
    text.Clear();
    return result;
}

SharedFileItem ParseSharedFileEntry(const String& entry) {
    SharedFileItem item;
    item.Path = entry;
    // The markers come off from the outside in. A path ending in a blank and then ^ sets both
    // ComServer and Kept; one ending in ^ and then a blank sets only Kept and keeps the ^ in Path.
    item.ComServer = item.Path.DropTrailing(kComServerMarker);
    item.Kept = item.Path.DropTrailing(kKeptMarker);
    item.TypeLibrary = item.Path.DropTrailing(kTypeLibraryMarker);
    return item;
}

void AppendSharedFilesEntry(String& text, const String& entry) {
    if (!text.IsEmpty()) text.Append(';');
    text.Append('"');
    text.Append(entry);
    text.Append('"');
}

bool TakeSharedFilesEntry(String& text, SharedFileItem& item) {
    item = ParseSharedFileEntry(TakeQuotedText(text));
    if (item.Path.IsEmpty()) return false;
    text.DropLeading(';');
    return true;
}

bool TakeFontPair(String& text, String& fontName, String& fileName) {
    text.Trim();
    fontName = TakeQuotedText(text);
    if (fontName.IsEmpty()) return false;
    text.Trim();
    fileName = TakeQuotedText(text);
    return !fileName.IsEmpty();
}
