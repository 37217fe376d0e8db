// The text rules of the two places that put a directory on the PATH: the
// line "PATH=%PATH%;<directory>" in the boot drive's autoexec.bat, and an
// entry of the semicolon-separated Path value of the system environment (the
// NT family, whose command processor never reads autoexec.bat for it). Pure
// text editing; the files and the registry are read and written by
// install/path_rights.cpp.
#pragma once

#include "core/string.h"

// "PATH=%PATH%;<directory>\r\n".
String BootFilePathLine(const String& directory);

// Adds `line` to the boot file's text unless the text holds it already
// (without regard to ASCII case). The line goes at the end, on a line of its
// own: "\r\n" first when the text does not end with LF (an empty text
// included). True when the text changed.
bool AddBootFileLine(String& text, const String& line);
// Removes the first occurrence of `line` (without regard to case); without
// one, the line without its final "\r\n" when the text ends with it (a last
// line without a line break). True when the text changed.
bool RemoveBootFileLine(String& text, const String& line);

// Whether the entry `bytes`/`length` of a Path value names `directory`:
// equal without regard to ASCII case, with one trailing backslash on either
// side ignored and the entry's enclosing double quotes dropped.
bool PathEntryNames(const char* bytes, int32_t length, const String& directory);
// Appends `directory` to a Path value that has no entry naming it. It goes
// behind a ";" separator; a value that ends with ";" gets "<directory>;", so
// that the removal below gives back the value as it was; a directory whose
// name holds a ";" goes in double quotes. False, and the value unchanged,
// when an entry names it already, the directory is blank, or the value's
// double quotes do not pair up.
bool AddPathEntry(String& value, const String& directory);
// Removes the last entry that names `directory` (the one an addition put at
// the end) with one separator: the one after it, else the one before it.
// Every other entry and separator stays as it is. False when no entry names it.
bool RemovePathEntry(String& value, const String& directory);
