// File specifications: lines of ";"-separated paths whose last component may
// hold the wildcards "*" and "?", each line or item optionally ending in the
// recursion marker " /s". This is the portable half: splitting a text into
// absolute patterns, the recursion marker, a case-blind set of paths for
// removing duplicates, and a name matcher for systems without the Windows
// directory enumeration. Listing the files is platform/file_list.h.
#pragma once

#include "core/containers.h"
#include "core/string.h"

// One pattern of a specification and whether its line asked for recursion.
struct FileSpecItem {
    String Pattern;
    bool Recursive = false;
};
VELT_TYPE_NAME(FileSpecItem, "FileSpecItem");

// Removes a trailing " /s" (blank, slash, letter s) and answers whether
// there was one; with `anyCase` also " /S".
bool StripRecursionMarker(String& text, bool anyCase);

// Splits a specification text into its items, in order. Lines end at CR, LF,
// CR LF, LF CR or a zero byte and are trimmed; a line ending in " /s" (lower
// case only) makes all its items recursive. The line directory is that of
// the line's first item; the first item is made absolute against
// `defaultDirectory` and every later item against the line directory, so
// "C:\Data\*.log;*.bak" names both kinds in C:\Data. Blank items are
// skipped, and so are relative items when the line has no directory (its
// first item none and `defaultDirectory` empty). An item's own " /s" or
// " /S" stays in its pattern (ListFiles honours it).
void SplitFileSpecs(const String& text, const String& defaultDirectory,
                    Vector<FileSpecItem>& items);

// Paths already seen, compared without regard to ASCII letter case.
class PathSet {
  public:
    // Sized for about `expected` paths; more are fine, only slower.
    explicit PathSet(int32_t expected = 256);
    // True when the path was not there yet and has been added.
    bool Add(const String& path);
    bool Contains(const String& path) const;
    int32_t Count() const { return table_.Count(); }

  private:
    HashTable<String, bool> table_;
};

// Whether a name matches a wildcard pattern, ASCII letter case ignored: "*"
// stands for any run of characters (also none), "?" for exactly one, every
// other character for itself. This is the plain rule; the Windows directory
// enumeration adds its own (8.3 names, "*.*" for names without a dot).
bool MatchesWildcard(const char* pattern, const char* name);
