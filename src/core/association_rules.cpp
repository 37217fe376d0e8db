/*
 * Settles, by text alone, how a file association is registered. The steps build on each other:
 * AssociationApplies has to see the extension before AddLeadingDot, which would turn an empty one
 * into a lone dot, and ChooseFileType expects a type that TakesExistingType accepted.
 */
#include "core/association_rules.h"

String AssociationBackupName(const String& productName) {
    String name;
    for (int32_t i = 0; i < productName.Length(); ++i) {
        char c = productName.At(i);
        if (c == '\\' || c == '\r' || c == '\n' || c == '\t') continue;
        name.Append(c);
    }
    name.Append(" Backup");
    return name;
}

bool AssociationApplies(const String& extension, const String& language,
                        const String& chosenLanguage) {
    if (extension.IsEmpty()) return false;
    return language.IsEmpty() || language == chosenLanguage;
}

void AddLeadingDot(String& extension) {
    if (!extension.StartsWith('.')) extension.Insert(0, ".");
}

bool TakesExistingType(const String& fileType) {
    return fileType.IsEmpty() || fileType.StartsWith('!');
}

// The existing type wins even over a name after the "!". With no existing type, "!Doc" becomes
// "Doc" and Own, while "!" or an empty type stays as it is.
TypeChoice ChooseFileType(String& fileType, const String& existingType) {
    if (!existingType.IsEmpty()) {
        fileType = existingType;
        return TypeChoice::Existing;
    }
    if (fileType.Length() > 1 && fileType.StartsWith('!')) {
        fileType.Erase(0, 1);
        return TypeChoice::Own;
    }
    return TypeChoice::NoLabel;
}

bool NeedsBackup(const String& current, const String& newText) {
    return !current.IsBlank() && current.Compare(newText.CStr(), true) != 0;
}

String AssociationListLine(const String& extension, const String& fileType, const String& verb) {
    String line;
    line.Append(extension);
    line.Append("~!~");
    line.Append(fileType);
    line.Append("~!~");
    line.Append(verb);
    line.AppendLineBreak();
    return line;
}
