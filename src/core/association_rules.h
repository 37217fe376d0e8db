// The text rules of file associations, kept free of system calls: the name
// of the value that keeps a replaced value, which records apply to the
// chosen language, how a record's file type is settled against the type the
// extension already has, when a replaced value is kept, and the line that
// tells the uninstaller what was registered.
#pragma once

#include "core/string.h"

// The value that keeps an earlier value for the uninstaller: the product name
// followed by " Backup", with every backslash, CR, LF and TAB removed.
String AssociationBackupName(const String& productName);

// Whether a record is registered at all: it needs an extension, and a record
// with a language applies only when that is the chosen language's name,
// compared exactly.
bool AssociationApplies(const String& extension, const String& language,
                        const String& chosenLanguage);

// Puts the "." in front of an extension that lacks it.
void AddLeadingDot(String& extension);

// A file type that is empty or starts with "!" takes the type the extension
// already has (the one after the "!" when there is none).
bool TakesExistingType(const String& fileType);

// How a record that takes an existing type settles its file type, given the
// extension's current default value.
enum class TypeChoice {
    Existing,  // the extension's type is used; the record leaves the type's label alone
    Own,       // the name after the "!" is used and the record sets it like its own type
    NoLabel,   // nothing to use: the association fails
};
// Rewrites `fileType` to the type finally used (unchanged for NoLabel). A
// "!" with nothing after it, for an extension without a type, names no type
// and fails as NoLabel rather than writing into the root of the classes.
TypeChoice ChooseFileType(String& fileType, const String& existingType);

// Whether writing `newText` over `current` keeps `current` under the backup
// name first: only a non-blank value that differs from the new text other
// than in ASCII letter case.
bool NeedsBackup(const String& current, const String& newText);

// The uninstaller's line for one processed association:
// "<extension>~!~<file type>~!~<verb>\r\n".
String AssociationListLine(const String& extension, const String& fileType, const String& verb);
