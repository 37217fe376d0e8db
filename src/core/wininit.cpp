/*
 * Adds lines to the rename text and takes them out again, in memory only. Both directions share
 * one layout: an added line carries the break before it and none after it, so erasing a line with
 * its leading break reverses one insertion.
 */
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
    // With the header at offset 0 this inserts at 8, before the break that follows the header;
    // that break then ends the new line.
    return text.Insert(header + TextLength(kRenameSection), line.Data(), line.Length());
}

namespace {

// Removes the first line break followed by exactly `line` (which the end of
// the text, a CR or an LF ends) after `from`.
bool EraseLine(String& text, const String& line, int32_t from) {
    for (int32_t at = from; at < text.Length(); ++at) {
        const char c = text.At(at);
        if (c != '\r' && c != '\n') continue;
        int32_t start = at + 1;
        // CR LF is one break; matched from the LF alone, the erasure would leave the CR behind.
        if (c == '\r' && start < text.Length() && text.At(start) == '\n') ++start;
        const int32_t end = start + line.Length();
        if (end > text.Length() || !text.Substring(start, line.Length()).Equals(line)) continue;
        // Keeps a=b from matching the start of a=bc.
        if (end < text.Length() && text.At(end) != '\r' && text.At(end) != '\n') continue;
        text.Erase(at, end - at);
        return true;
    }
    return false;
}

}  // namespace

bool WithdrawRenameLines(String& text, const String& before, const Array& destinations,
                         const Array& sources) {
    bool all = true;
    // Erasures happen behind the header, so this offset holds for the whole loop.
    const int32_t header = text.FindText(kRenameSection, 0, String::IgnoreCase);
    for (int32_t i = 0; i < destinations.Count() && i < sources.Count(); ++i) {
        String line = destinations[i];
        line.Append('=');
        line.Append(sources[i]);
        if (header < 0 || !EraseLine(text, line, header)) all = false;
    }
    if (before.FindText(kRenameSection, 0, String::IgnoreCase) < 0) {
        // Rebuilds `before` with a bare header as AddRenameLine would add it; only an exact match
        // restores `before`.
        String added = before;
        if (!added.EndsWith('\r') && !added.EndsWith('\n')) added.AppendLineBreak();
        added.Append(kRenameSection);
        if (text.Equals(added)) text = before;
    }
    return all;
}
