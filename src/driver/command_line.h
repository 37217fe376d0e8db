// The stub's command line: atoms split by NextAtom and matched against the
// switch table into the run-mode fields of InstallContext.
#pragma once

#include "archive/install_context.h"
#include "core/string.h"

// At most this many atoms are examined; the rest is ignored without a message.
constexpr int kMaxAtoms = 19;

// Removes and returns the next atom of `commandLine`: leading blanks skipped,
// then characters up to a blank (consumed) or the end. A double quote starts a
// section taken whole up to its closing quote (or the end, where one is
// supplied); it stays in the atom in quotes, a doubled quote inside standing
// for one quote character. Empty when the text is exhausted. `quotedWhole`,
// when given, tells whether the atom is one quoted section from its first
// character to its last.
String NextAtom(String& commandLine, bool* quotedWhole = nullptr);

struct CommandLineResult {
    bool Ok = true;
    // When not Ok: the message that goes in front of the usage text.
    String UsageMessage;
};

// Parses `arguments` (the command line without the program path) into the
// run-mode fields of `context`; a later atom of a kind replaces an earlier one.
// A switch quoted as a whole ("/d:C:\My Tool") means the same as its value
// quoted (/d:"C:\My Tool"). The first bad atom is the one reported; the
// atoms after it are examined for /a alone.
CommandLineResult ParseCommandLine(const char* arguments, InstallContext& context);

// The part of the process's whole command line behind the program name, as
// the stub's entry point passes it on: the name ends at the first blank or
// control character outside double quotes, and the blanks after it are
// skipped. Points into `commandLine`; the empty text for null.
const char* ArgumentsAfterProgramName(const char* commandLine);
