// The texts an installation leaves in the uninstall key for its shared files
// ("SharedFiles") and its fonts ("ProductFonts"), and how they are read back
// by a reinstallation and by the uninstaller.
//
// A shared-files text is a list of entries, each a full path followed by at
// most one marker character, each between double quotes, separated by ";".
// A font list is a sequence of pairs of double-quoted texts, the font's name
// and its file name, each followed by a blank.
#pragma once

#include "core/string.h"

// The marker that ends the entry of a COM server.
constexpr char kComServerMarker = '^';
// The marker of a shared file that is never deleted.
constexpr char kKeptMarker = ' ';
// The marker of a type library (the byte 0xA9).
constexpr char kTypeLibraryMarker = static_cast<char>(0xA9);

// Takes a quoted text from the start of `text`: only when `text` starts with
// a double quote. The quoted text runs to the next double quote that is not
// doubled, a doubled double quote inside standing for one; without a closing
// quote it runs to the end. The quotes and the content are removed from
// `text`. A text that does not start with a double quote yields an empty
// result and is left as it is.
String TakeQuotedText(String& text);

// One entry of a shared-files text with its marker taken apart.
struct SharedFileItem {
    String Path;
    bool ComServer = false;    // "^": unregistered before it is deleted
    bool Kept = false;         // blank: never deleted
    bool TypeLibrary = false;  // 0xA9: unregistered before it is deleted
};

// Removes from `entry` one trailing "^", then one trailing blank, then one
// trailing 0xA9, each only when it is the last character at that moment.
SharedFileItem ParseSharedFileEntry(const String& entry);

// Appends `entry` (a path with its marker) to a shared-files text: ";" when
// the text is not empty, then the entry between double quotes.
void AppendSharedFilesEntry(String& text, const String& entry);

// Takes the next entry of a shared-files text: the quoted entry, its marker
// taken apart, then one ";" from the start of the rest. False, with `text`
// as it was left, when the path is empty: reading stops there (also when the
// text does not start with a double quote).
bool TakeSharedFilesEntry(String& text, SharedFileItem& item);

// Takes the next pair of a font list: blanks (spaces, CR, LF, TAB) trimmed at
// both ends, the quoted font name, trimmed again, the quoted file name. False
// when either comes out empty: reading stops there.
bool TakeFontPair(String& text, String& fontName, String& fileName);
