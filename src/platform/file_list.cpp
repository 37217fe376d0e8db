/*
 * Turns file patterns into lists of full paths by walking directories depth first. ExpandFileSpecs
 * splits a text into patterns, runs ListFiles on each and merges the results without duplicates;
 * ListFiles settles whether to recurse and leaves the walk to AppendFiles.
 */
#include "platform/file_list.h"

#include <windows.h>

#include "core/file_spec.h"
#include "core/path.h"
#include "platform/file_system.h"
#include "platform/message_pump.h"

namespace {

uint64_t AppendFiles(const String& pattern, bool recursive, Array& files) {
    PumpMessages();
    String directory = DirectoryPart(pattern);

    uint64_t total = 0;
    FileFinder finder;
    FileInfo info;
    for (bool found = finder.First(pattern.CStr(), info); found; found = finder.Next(info)) {
        if (info.Attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        files.Append(JoinPath(directory, info.Name));
        total += info.Size;
    }
    if (!recursive) return total;

    // Every subdirectory gets the same name pattern, one after the other.
    String namePattern = NamePart(pattern);
    FileFinder subdirectories;
    // A second pass is needed because the name pattern need not match the directories' names: for
    // "c:\a\*.txt" a subdirectory "b" is found here and walked as "c:\a\b\*.txt". This enumeration
    // stays open during the recursion, one per level.
    for (bool found = subdirectories.First(JoinPath(directory, "*.*").CStr(), info); found;
         found = subdirectories.Next(info)) {
        if (!(info.Attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        total += AppendFiles(JoinPath(JoinPath(directory, info.Name), namePattern), true, files);
    }
    return total;
}

}  // namespace

uint64_t ListFiles(const String& pattern, bool recursive, Array& files) {
    files.Clear();
    String bare(pattern);
    // The marker can only switch recursion on; without it the caller's choice stands.
    if (StripRecursionMarker(bare, true)) recursive = true;
    return AppendFiles(bare, recursive, files);
}

void ExpandFileSpecs(const String& text, Array& result, const char* defaultDirectory) {
    String base(defaultDirectory);
    if (base.IsEmpty()) {
        base = CurrentDirectory();
    } else {
        MakeAbsolute(base, CurrentDirectory().CStr());
    }

    Vector<FileSpecItem> items;
    SplitFileSpecs(text, base, items);

    // Seeded with the paths already in result, so overlapping items such as "*.txt" and "a*.txt"
    // add a file once.
    PathSet seen(result.Count() + 256);
    for (const String& path : result) seen.Add(path);
    Array files;
    for (const FileSpecItem& item : items) {
        ListFiles(item.Pattern, item.Recursive, files);
        for (const String& path : files) {
            if (seen.Add(path)) result.Append(path);
        }
    }
}
