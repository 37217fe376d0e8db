#include "core/wininit.h"

const char kRenameSection[] = "[rename]";

bool AddRenameLine(String& text, const String& destination, const String& source) {
    if (destination.IsBlank() || source.IsBlank()) return false;
    int32_t header = text.FindText(kRenameSection, 0, String::IgnoreCase);
    String line;
    line.AppendLineBreak();
    line.Append(destination);
    line.Append('=');
    line.Append(source);
    if (header < 0) {
        if (!text.EndsWith('\r') && !text.EndsWith('\n')) text.AppendLineBreak();
        text.Append(kRenameSection);
        text.Append(line);
        return true;
    }
    return text.Insert(header + TextLength(kRenameSection), line.Data(), line.Length());
}
