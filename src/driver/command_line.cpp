#include "driver/command_line.h"

namespace {

// Removes one pair of enclosing double quotes, as for /d:, /n: and /u:.
String Unquoted(String value) {
    value.Unquote('"');
    return value;
}

// The value of /r:" and /b1:" to /b3:": the final quote dropped, then every
// backquote turned into a double quote (the command line cannot carry quotes
// inside a quoted value).
String QuotedCommand(String value) {
    value.DropTrailing('"');
    value.ReplaceAll('`', '"');
    return value;
}

bool TakePrefix(String& rest, const char* prefix) {
    if (!rest.StartsWith(prefix, true)) return false;
    rest.Erase(0, TextLength(prefix));
    return true;
}

// An atom quoted as a whole, "/d:C:\My Tool", the form in which programs
// pass an argument that holds blanks: the switch with its value quoted,
// /d:"C:\My Tool". The quote moves behind the first colon; an atom without
// a colon, or one that is not a switch, stays as it is.
String SwitchQuotedAsAWhole(const String& atom) {
    String inner = atom.Substring(1, atom.Length() - 2);
    if (!inner.StartsWith('/') && !inner.StartsWith('-')) return atom;
    int32_t colon = inner.FindChar(':');
    if (colon < 0) return atom;
    String moved = inner.Substring(0, colon + 1);
    moved.Append('"');
    moved.Append(inner.Substring(colon + 1));
    moved.Append('"');
    return moved;
}

}  // namespace

String NextAtom(String& commandLine, bool* quotedWhole) {
    int32_t length = commandLine.Length();
    int32_t i = 0;
    while (i < length && IsBlankChar(commandLine.At(i))) ++i;
    String atom;
    // One quoted section from the atom's first character to its end.
    bool whole = i < length && commandLine.At(i) == '"';
    while (i < length) {
        char c = commandLine.At(i);
        if (IsBlankChar(c)) {
            ++i;  // the separator is consumed
            break;
        }
        ++i;
        if (c != '"') {
            whole = false;
            atom.Append(c);
            continue;
        }
        // A quoted section: kept whole with its quotes, doubled quotes inside
        // standing for one, closed at the end of the text when unclosed.
        atom.Append('"');
        while (i < length) {
            char q = commandLine.At(i++);
            if (q == '"') {
                if (i < length && commandLine.At(i) == '"') {
                    atom.Append('"');
                    ++i;
                    continue;
                }
                break;
            }
            atom.Append(q);
        }
        atom.Append('"');
    }
    commandLine.Erase(0, i);
    if (quotedWhole) *quotedWhole = whole;
    return atom;
}

CommandLineResult ParseCommandLine(const char* arguments, InstallContext& context) {
    CommandLineResult result;
    String text(arguments);
    for (int count = 0; count < kMaxAtoms; ++count) {
        bool quotedWhole = false;
        String atom = NextAtom(text, &quotedWhole);
        if (atom.IsEmpty()) break;
        if (quotedWhole) atom = SwitchQuotedAsAWhole(atom);
        // After a bad atom only /a is still looked for among the atoms
        // examined, so that an automatic run never waits at the usage box.
        if (!result.Ok) {
            if (atom.Substring(1).EqualsText("A", true) &&
                (atom.StartsWith('/') || atom.StartsWith('-'))) {
                context.AutomaticMode = true;
            }
            continue;
        }
        if (!atom.StartsWith('/') && !atom.StartsWith('-')) {
            result.Ok = false;
            result.UsageMessage = "Unexpected command line parameter:\n";
            result.UsageMessage.Append(atom);
            continue;
        }
        String rest = atom.Substring(1);
        if (rest.EqualsText("A", true)) {
            context.AutomaticMode = true;
        } else if (TakePrefix(rest, "D:")) {
            context.InstallDirectory = Unquoted(rest);
        } else if (TakePrefix(rest, "N:")) {
            context.ProductName = Unquoted(rest);
        } else if (TakePrefix(rest, "U")) {
            context.UninstallMode = true;
            if (rest.DropLeading(':')) context.UninstallName = Unquoted(rest);
        } else if (TakePrefix(rest, "R:\"")) {
            context.LaunchOnExit = QuotedCommand(rest);
        } else if (TakePrefix(rest, "B1:\"") || TakePrefix(rest, "B2:\"") ||
                   TakePrefix(rest, "B3:\"")) {
            int index = atom.At(2) - '1';  // "/B1:..." : the digit follows the letter
            String commands = QuotedCommand(rest);
            commands.ReplaceAll("~~", "\r\n");
            context.BatchAdditions[index] = commands;
        } else if (!rest.IsEmpty()) {
            result.Ok = false;
            result.UsageMessage = "Illegal command line atom:\n";
            result.UsageMessage.Append(rest);
        }
        // A lone "/" or "-" is ignored.
    }
    return result;
}

const char* ArgumentsAfterProgramName(const char* commandLine) {
    if (!commandLine) return "";
    const char* p = commandLine;
    bool quoted = false;
    for (; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') quoted = !quoted;
        if (c <= ' ' && !quoted) break;
    }
    while (*p && static_cast<unsigned char>(*p) <= ' ') ++p;
    return p;
}
