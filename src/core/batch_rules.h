// The text of a batch script: the file the installer writes around a block of
// the archive author's commands, which first defines the installer's
// directories as environment variables, and the command line that runs it.
// Portable: the directory values come through PathVariableValues; writing,
// running and deleting the file is install/batch.cpp.
#pragma once

#include <cstdint>

#include "core/path_variable_rules.h"
#include "core/string.h"

// The script's file name; the same in every directory.
constexpr char kBatchFileName[] = "VELTBAT.BAT";
// The environment size handed to the command interpreter with "/e:".
constexpr int32_t kBatchEnvironmentSize = 10000;

// `directory` joined with kBatchFileName; the bare name for an empty directory.
String BatchScriptPath(const String& directory);

// True for a line that reads PAUSE: after trimming spaces, CR, LF and TAB,
// dropping one leading "@" and trimming again, "PAUSE" in any letter case.
bool IsPauseLine(const String& line);

// `text` split into lines (a line ends at CR, LF, CR LF or LF CR), without the
// lines that read PAUSE; every remaining line ends with "\r\n". A text that
// ends with a line break gives no empty last line.
String RemovePauseLines(const String& text);

// Every line end of `text` (a lone CR or LF, CR LF, LF CR) as CR LF.
String NormalizeLineEnds(const String& text);

// The whole script: "@echo off"; for a directory that is not empty, "SET
// InstallDir=" with it and "SET InstallDrive=" with its drive ("X:" in upper
// case, or empty); one SET line per exported path variable, in the order the
// scripts define them, with the value `values` gives; then `text`, without
// its PAUSE lines when `removePause`. All line ends CR LF.
String BatchScriptText(const String& directory, PathVariableValues& values, bool removePause,
                       const String& text);

// interpreter /e:10000 /c "script": the interpreter as given (already quoted
// when it holds a blank), the script path in double quotes.
String BatchCommandLine(const String& interpreter, const String& scriptPath);
