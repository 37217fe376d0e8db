/*
 * Works out the names, paths, arguments and message texts for shortcuts and for the copies of
 * readme and license texts. The functions share no state and do not touch the file system
 * themselves; the one test for a directory is handed in as a function. CompleteLinkPath and
 * TakeProgramFromArguments change their arguments in place, while the others leave theirs alone
 * and return the result.
 */
#include "core/shortcut_rules.h"

#include "core/install_rules.h"
#include "core/path.h"

const char kDesktopIniName[] = "Desktop.ini";
const char kDesktopIniSection[] = ".ShellClassInfo";
const char kDesktopIconFileName[] = "Desktop Icon.ico";

bool CompleteLinkPath(String& path) {
    if (path.Contains(".LNK", true)) return false;
    path.Append(".LNK");
    return true;
}

String LinkDirectory(const String& linkPath) {
    int32_t slash = linkPath.FindLastChar('\\');
    return slash < 0 ? String() : linkPath.Left(slash);
}

String TargetFileName(const String& target) {
    int32_t slash = target.FindLastChar('\\');
    return slash < 0 ? target : target.Substring(slash + 1);
}

String DefaultShortcutName(const String& format, const String& target) {
    return FormatArchiveText(format, TargetFileName(target));
}

// ~"C:\My App\a.exe" /x gives the target C:\My App\a.exe and the arguments /x. With doubled
// quotes, ~"""a b""" /x first collects "a b" with its quotes, and Unquote then leaves a b.
bool TakeProgramFromArguments(String& arguments, String& target) {
    if (!arguments.StartsWith("~\"")) return false;
    const char* text = arguments.CStr();
    const int32_t length = arguments.Length();
    // text[0] is the "~", text[1] the opening quote.
    String program;
    int32_t at = 2;
    while (at < length) {
        if (text[at] == '"') {
            if (at + 1 < length && text[at + 1] == '"') {
                program.Append('"');
                at += 2;
                continue;
            }
            ++at;  // the closing quote
            break;
        }
        program.Append(text[at]);
        ++at;
    }
    // The rest is copied out before arguments is assigned, because text points into that String's
    // buffer. Without a closing quote, at equals length here and the rest is empty.
    String rest = arguments.Substring(at);
    rest.Trim();
    program.Trim();
    program.Unquote();
    target = program;
    arguments = rest;
    return true;
}

String CleanWorkingDirectory(const String& directory) {
    String cleaned(directory);
    cleaned.Trim();
    cleaned.Unquote();
    return cleaned;
}

String ChooseWorkingDirectory(const String& directory, const String& installDirectory,
                              bool (*exists)(const char* path)) {
    String cleaned = CleanWorkingDirectory(directory);
    // The emptiness test comes first, so exists is not asked about an empty path. The fallback is
    // returned as given, without cleaning.
    if (cleaned.IsEmpty() || !exists(cleaned.CStr())) return installDirectory;
    return cleaned;
}

String UninstallerShortcutTarget(const String& uninstallDirectory, const String& uninstallerName) {
    return JoinPath(uninstallDirectory, uninstallerName);
}

String UninstallerShortcutArguments(const String& uninstallKeyName, const String& productName) {
    String argument("/u:\"");
    argument.Append(uninstallKeyName.IsBlank() ? productName : uninstallKeyName);
    argument.Append('"');
    return argument;
}

String ShortcutLogLine(ShortcutPlace place, const String& name, const String& linkPath) {
    const char* lead = "Desktop Shortcut";
    switch (place) {
        case ShortcutPlace::Desktop:
            break;
        case ShortcutPlace::DesktopFolder:
            lead = "Desktop Folder Shortcut";
            break;
        case ShortcutPlace::StartMenu:
            lead = "Start Menu Shortcut";
            break;
        case ShortcutPlace::Startup:
            lead = "Startup Shortcut";
            break;
        case ShortcutPlace::Uninstaller:
            return String::Format("Uninstaller Shortcut -> %s\r\n", linkPath.CStr());
    }
    return String::Format("%s(%s) -> %s\r\n", lead, name.CStr(), linkPath.CStr());
}

String ShortcutFailureText(const String& writeFailed, const String& linkPath,
                           const String& errorText) {
    String text(writeFailed);
    text.Append(' ');
    text.Append(linkPath);
    text.AppendLineBreak();
    text.Append(errorText);
    text.AppendLineBreak();
    return text;
}

// The folders are compared through the full link paths, ignoring letter case. An empty userLink
// means no copy.
bool NeedsUserProgramsCopy(bool windows95Or98, uint8_t shortcutMode, const String& allUsersLink,
                           const String& userLink) {
    return windows95Or98 && shortcutMode == 1 && !userLink.IsEmpty() &&
           !allUsersLink.EqualsText(userLink.CStr(), true);
}

Vector<DocumentCopy> PlanDocumentCopies(const Array& texts, bool license) {
    const char* single = license ? "eula.txt" : "readme.txt";
    const char* numbered = license ? "eula%d.txt" : "readme%d.txt";
    Vector<DocumentCopy> copies;
    int number = 1;
    for (int32_t i = 0; i < texts.Count(); ++i) {
        if (texts[i].IsEmpty()) continue;
        DocumentCopy copy;
        copy.Index = i;
        // Both conditions matter: a list of an empty text and A gives readme.txt, but A followed
        // by an empty text gives readme1.txt, since A is not the last entry. Index keeps the
        // position in the full list, while number skips the empty texts.
        copy.FileName = (number == 1 && i == texts.Count() - 1) ? String(single)
                                                                : String::Format(numbered, number);
        copies.Append(copy);
        ++number;
    }
    return copies;
}
