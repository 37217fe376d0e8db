// Record names that would leave the folder a file goes to, or could never be
// removed again, each with a sound name beside it in the same payload: the
// cases the installer, the builder's extract and verify are tried with.
// Every unsafe name lands on "escape.txt" or a device when taken as a path,
// so that a test sees where it went.
#pragma once

namespace testsupport {

struct UnsafeName {
    const char* Name;
    const char* What;  // the rule it breaks
};

inline const UnsafeName kUnsafeNames[] = {
    {"..\\escape.txt", "parent folder"},
    {"sub\\..\\..\\escape.txt", "parent folder below a folder"},
    {"sub/../../escape.txt", "parent folder with slashes"},
    {".\\escape.txt", "current folder"},
    {"C:\\escape.txt", "drive and root"},
    {"C:escape.txt", "drive-relative"},
    {"\\escape.txt", "root of the drive"},
    {"/escape.txt", "root with a slash"},
    {"\\\\server\\share\\escape.txt", "network path"},
    {"escape.txt:stream", "alternate stream"},
    {"sub\\\\escape.txt", "empty component"},
    {"CON", "device"},
    {"nul.txt", "device with extension"},
    {"sub\\AUX.log", "device below a folder"},
    {"COM1.log", "port"},
    {"lpt9", "printer port"},
    {"CONIN$", "console input"},
    {"conout$.txt", "console output"},
    {"PRN .txt", "device with a blank before the extension"},
    {"escape.txt.", "trailing dot"},
    {"escape.txt ", "trailing blank"},
    {"sub.\\escape.txt", "folder with a trailing dot"},
    {"esc\x1b[31mape.txt", "escape sequence"},
    {"line\nbreak.txt", "line break"},
};

}  // namespace testsupport
