#include "core/file_spec.h"

#include "core/path.h"

bool StripRecursionMarker(String& text, bool anyCase) {
    if (!text.EndsWith(" /s", anyCase)) return false;
    text.SetLength(text.Length() - 3);
    return true;
}

void SplitFileSpecs(const String& text, const String& defaultDirectory,
                    Vector<FileSpecItem>& items) {
    String rest(text);
    while (!rest.IsEmpty()) {
        String line = rest.TakeLine();
        line.Trim();
        bool recursive = StripRecursionMarker(line, false);

        Array parts;
        while (!line.IsEmpty()) parts.Append(line.SplitAt(';'));
        if (parts.IsEmpty()) continue;

        // The line directory is that of the first item (without its backslash
        // unless it is a drive root); later items without a directory of
        // their own share it.
        String lineDirectory = DirectoryWithBackslash(parts[0]);
        if (lineDirectory.IsBlank()) {
            lineDirectory = defaultDirectory;
        } else {
            MakeAbsolute(lineDirectory, defaultDirectory.CStr());
        }

        for (int32_t i = 0; i < parts.Count(); ++i) {
            String& item = parts[i];
            if (item.IsBlank()) continue;
            // The first item holds the line directory itself: resolved against
            // the line directory its own directory would count twice.
            MakeAbsolute(item, i == 0 ? defaultDirectory.CStr() : lineDirectory.CStr());
            if (lineDirectory.IsEmpty() && !IsAbsolutePath(item)) continue;
            FileSpecItem& added = items.Append(FileSpecItem());
            added.Pattern = item;
            added.Recursive = recursive;
        }
    }
}

PathSet::PathSet(int32_t expected) : table_(expected) {}

bool PathSet::Add(const String& path) {
    String key(path);
    key.ToLower();
    if (table_.Contains(key)) return false;
    table_.Insert(key, true);
    return true;
}

bool PathSet::Contains(const String& path) const {
    String key(path);
    key.ToLower();
    return table_.Contains(key);
}

bool MatchesWildcard(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    // Greedy with one point of return: after a mismatch the last "*" takes
    // one more character of the name. Linear in practice, never exponential.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && AsciiLower(*pattern) == AsciiLower(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}
