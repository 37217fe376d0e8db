// Path-string rules: joining, splitting, making absolute and validity. Pure
// string functions over backslash paths; letter case is ignored where paths
// are compared.
#pragma once

#include "core/string.h"

// The nine characters no file or directory name may contain: / " < > | * ? : ;
extern const char kInvalidPathChars[];

// The last backslash before the first ";" outside double quotes; without one
// there, the first ":"; otherwise -1.
int32_t SeparatorPosition(const String& path);

// An empty directory gives the name and an empty name the directory; a name
// with a leading backslash drops one trailing backslash of the directory;
// otherwise a backslash goes between unless the directory ends in ":" or "\".
String JoinPath(const String& directory, const String& name);
// The same for a fixed name; one out-of-line copy of the name's conversion
// instead of one at every call.
String JoinPath(const String& directory, const char* name);
// Up to the separator; keeps it when it is the colon or directly follows the
// colon (C:\ and C: stay whole); empty without separator.
String DirectoryPart(const String& path);
// Up to and including the separator; the backslash is removed again unless a
// colon precedes it; empty when the separator position is 0 or below.
String DirectoryWithBackslash(const String& path);
// After the last backslash, else after the first colon, else the whole path.
String NamePart(const String& path);
void RemoveDirectoryPart(String& path);  // keeps the name part
void RemoveName(String& path);           // keeps up to and including the separator
// The last "." after the last backslash; -1 when there is none.
int32_t ExtensionPosition(const String& path);
void RemoveExtension(String& path);
// Appends "." and the extension unless the path is blank or has one; true when appended.
bool AddExtension(String& path, const char* extension);
// Upper-case drive letter of "X:..." paths, else 0.
char DriveLetter(const String& path);
// "X:" when the path starts with a letter, else empty.
String DrivePrefix(const String& path);
// "X:" or "X:\" of a path that starts with a letter and a colon, else empty.
String DriveRoot(const String& path);
// After leading blanks: "\\..." or "X:\...".
bool IsAbsolutePath(const String& path);
// Makes `path` absolute against `base`; true when the path was changed.
bool MakeAbsolute(String& path, const char* base);
// Trimmed, one trailing backslash dropped, compared ignoring ASCII case.
bool SamePath(const String& a, const String& b);
// The bookkeeping form: all trailing backslashes dropped, no trimming.
bool SamePathUntrimmed(const String& a, const String& b);
// The rule for an installation directory the user chose.
bool IsValidPath(const String& path);
// `text` with `remove` characters taken from the middle of the folders of
// the path it ends in and "..." put in their place, so that a shortened
// line still shows the path's root and its file name: the path begins at
// the first "X:\" or "\\" of the text and runs to its end. `remove` is cut
// to what the folders hold; the text comes back whole when it holds no
// such path, its path has no folders between root and name, or `remove`
// is 0 or less. ElidablePathLength gives how many characters can go.
String ElidePathMiddle(const String& text, int32_t remove);
int32_t ElidablePathLength(const String& text);
// A directory entry's name counts when it is not empty, holds none of the
// nine invalid characters and is neither "." nor "..".
bool IsCountedEntryName(const char* name);

// A complete new copy that is to take a file's place is written beside it
// under the file's own name with this ending ("setup.dll~velt.tmp"), so that
// a copy a stopped run left behind is found again: by the next write of the
// same file and by the uninstallation of the folder. No user names a file so.
extern const char kReplacementCopySuffix[];
// `path` with the ending; empty when that name would pass the system's
// limits (259 characters for the path, 255 for the name), where a copy needs
// a temporary name instead.
String ReplacementCopyName(const String& path);
// Whether a directory entry's name is such a copy's: the ending after at
// least one character, in any letter case.
bool IsReplacementCopyName(const char* name);
