// Finding and opening the installer's own executable: the path from the
// process's command line first, the module file name as the fallback.
#pragma once

#include "core/string.h"

// The installer's path as the command line gives it: leading blanks skipped;
// a quoted path up to its closing quote (a doubled quote inside is one quote),
// else the text up to the first space; the module file name when nothing is
// left. ".EXE" is appended to a file name without extension.
String InstallerPathFromCommandLine(const char* fullCommandLine, const char* moduleFileName);

// Opens a candidate path and answers its FileResult; the driver passes the
// real file stream, tests a recorder.
class SelfOpener {
public:
    virtual ~SelfOpener() = default;
    virtual int Open(const String& path) = 0;
};

struct OwnFileOpen {
    int Result = 0;  // FileResult of the last attempt
    String Path;     // the path last tried
};

// Tries the command-line path, then the module file name.
OwnFileOpen OpenOwnExecutable(const String& commandLinePath, const String& moduleFileName,
                              SelfOpener& opener);

// The text of the fatal box when both attempts failed.
String OwnFileOpenFailureText(const OwnFileOpen& attempt);
