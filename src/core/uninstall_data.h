// "Uninstall.DAT": the uninstaller's list of items to remove, its message
// texts and the file associations to restore, as 8-bit text with CR LF line
// ends. Portable: the installation builds it, the uninstaller reads it and
// writes it back with the files it could not delete.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

// The file's name, in the uninstall directory.
constexpr char kUninstallDataFileName[] = "Uninstall.DAT";

// One association the installation processed.
struct AssociationLine {
    String Extension;
    String FileType;
    String Verb;
};

// The file's text: `listText` (item lines), "\r\n\r\n", "[Strings]\r\n",
// `stringsText` (the "~N\r\nText\r\n" entries), and only when
// `associationList` is not empty "\r\n\r\n[Associations]\r\n" and it.
String BuildUninstallData(const String& listText, const String& stringsText,
                          const String& associationList);

// What a read of the file yields.
struct UninstallDataContents {
    // Everything in front of "[Strings]" (the whole text without it, or
    // without it up to "[Associations]" when only that marker is there).
    String ListText;
    // The strings section's entries with numbers 1 to 1000, in file order;
    // a number that comes twice gives two entries.
    struct Entry {
        int32_t Number = 0;
        String Text;
    };
    Vector<Entry> Strings;
    // The associations section as it stands, from the line after the marker
    // on; written back unchanged, it rebuilds the same section.
    String AssociationText;
    // Its lines with all three parts non-blank.
    Vector<AssociationLine> Associations;
};

// Splits `text` by the file's reading rules: markers found regardless of
// letter case ("[Associations]" only behind "[Strings]" when that is there);
// lines ending at CR, LF, CR LF or LF CR; empty lines skipped; each section
// read for at most 500 non-empty lines; an entry opened by a line starting
// with "~" and numbered from its first digit (no digit: number 0, not kept),
// its text the following lines joined with CR LF and trailing spaces, CR, LF
// and TAB removed; lines in front of the first entry ignored; an association
// line cut at the first "~!~" and the rest at the next one, and dropped when
// any of the three parts is blank.
UninstallDataContents ParseUninstallData(const String& text);
